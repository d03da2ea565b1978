# The command benchmark runs the built norvane binary over generated inputs.
if(TARGET bench_cli)
  target_compile_definitions(bench_cli PRIVATE NORVANE_CLI="$<TARGET_FILE:norvane>")
  add_dependencies(bench_cli norvane)
endif()
