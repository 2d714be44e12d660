// Counts every allocation through operator new in the test program that links
// allocation_count.cpp, so a test can show that a call allocates nothing.
#pragma once

long AllocationCount();
