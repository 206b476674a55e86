# Shards of a run of peltrix-dist: the plan of the parts, the shard file and
# the merge that puts the parts back together.
add_library(peltrix_dist_shards STATIC
            ${CMAKE_CURRENT_LIST_DIR}/shard_plan.cc
            ${CMAKE_CURRENT_LIST_DIR}/shard_file.cc
            ${CMAKE_CURRENT_LIST_DIR}/shard_merge.cc
            ${CMAKE_CURRENT_LIST_DIR}/shard_run.cc)
target_include_directories(peltrix_dist_shards PUBLIC
                           ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(peltrix_dist_shards PUBLIC peltrix_dist_lib)
target_link_libraries(peltrix-dist PRIVATE peltrix_dist_shards)

if(BUILD_TESTING)
add_executable(dist_shard_tests
               ${CMAKE_CURRENT_LIST_DIR}/tests/shard_plan_test.cc
               ${CMAKE_CURRENT_LIST_DIR}/tests/shard_file_test.cc
               ${CMAKE_CURRENT_LIST_DIR}/tests/shard_merge_test.cc)
target_link_libraries(dist_shard_tests PRIVATE peltrix_dist_shards
                      peltrix_test_support GTest::gtest GTest::gtest_main)
gtest_discover_tests(dist_shard_tests DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 120 LABELS tools)

add_executable(dist_shard_command_tests
               ${CMAKE_CURRENT_LIST_DIR}/tests/random_alignment.cc
               ${CMAKE_CURRENT_LIST_DIR}/tests/shard_command_test.cc)
target_link_libraries(dist_shard_command_tests PRIVATE
                      peltrix_tool_test_support GTest::gtest GTest::gtest_main)
target_include_directories(dist_shard_command_tests PRIVATE
                           ${CMAKE_CURRENT_LIST_DIR}/tests)
target_compile_definitions(dist_shard_command_tests PRIVATE
  PELTRIX_DIST_BINARY="$<TARGET_FILE:peltrix-dist>")
add_dependencies(dist_shard_command_tests peltrix-dist)
gtest_discover_tests(dist_shard_command_tests DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 300 LABELS tools)
endif()
