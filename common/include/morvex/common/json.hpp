#pragma once

// The JSON helpers: checks and typed getters, documents, files and patches.

#include "morvex/common/json/checks.hpp"
#include "morvex/common/json/document.hpp"
