# Benchmark executables; each area adds its own with kits_add_bench.
