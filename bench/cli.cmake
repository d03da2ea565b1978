# The command benchmark runs the built norvane binary over generated inputs.
target_compile_definitions(bench_cli PRIVATE NORVANE_CLI="$<TARGET_FILE:norvane>")
add_dependencies(bench_cli norvane)
