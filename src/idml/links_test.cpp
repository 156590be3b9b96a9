#include "idml/links.h"

#include <gtest/gtest.h>
