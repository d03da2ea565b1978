# The command's field selection is built from its own sources.
if(TARGET fuzz_cli_fields)
  find_package(Threads REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(simdjson REQUIRED)
  target_sources(fuzz_cli_fields PRIVATE
    ${PROJECT_SOURCE_DIR}/tools/norvane/fields.cpp ${PROJECT_SOURCE_DIR}/tools/norvane/lines.cpp)
  target_include_directories(fuzz_cli_fields PRIVATE ${PROJECT_SOURCE_DIR}/tools/norvane)
  target_link_libraries(fuzz_cli_fields PRIVATE nlohmann_json::nlohmann_json simdjson::simdjson Threads::Threads)
endif()
