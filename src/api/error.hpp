#pragma once
#include "common/api_error.hpp"  // IWYU pragma: export
