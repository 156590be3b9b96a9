#include "fontpkg/resolve.h"

#include <gtest/gtest.h>
