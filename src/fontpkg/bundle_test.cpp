#include "fontpkg/bundle.h"

#include <gtest/gtest.h>
