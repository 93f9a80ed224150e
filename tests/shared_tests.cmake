# The test sources that build for both systems: the Linux test program and
# the Windows one under wine both take this one list (tests/CMakeLists.txt,
# tests/windows/CMakeLists.txt). A test file that needs nothing of POSIX
# goes here; a case that one system alone can make is marked in its file.
set(VUKRO_SHARED_TEST_SOURCES
  cell_writer_test.cc
  command_split_test.cc
  console_test.cc
  io_error_table_test.cc
  key_decoder_test.cc
  leftovers_test.cc
  log_area_test.cc
  misspelt_options_test.cc
  progress_display_test.cc
  replace_system_smoke_test.cc
  run_options_test.cc
  tag_key_test.cc
  title_screen_test.cc
  walk_system_smoke_test.cc
  support/grid_picture.cc
  support/held_directory.cc
  support/tag_keys.cc)
list(TRANSFORM VUKRO_SHARED_TEST_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
