#include "canvas/scene.h"
#include <gtest/gtest.h>
