// Starts and ends: the baseline cost of a C++ process for kiv_bench.
int main() { return 0; }
