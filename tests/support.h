// Shared test helpers: a fresh engine, recording screen link, test plugins.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "q4/plugin.h"

// Starts the engine once per process (memory, song, Master, control parameters) and resets
// it to a New song before each use.
void test_engine_reset();

// A folder under the system's temp folder, created fresh for the calling test.
std::string test_temp_dir(const std::string &name);
