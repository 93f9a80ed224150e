# Renders the manual page as plain text with CR LF line ends, for the
# Windows zip: cmake -DMANDOC=<mandoc> -DPAGE=<vukro.1.in> -DOUTPUT=<file>
# -DPROJECT_VERSION=<version> -P manual_text.cmake
#
# The page is the Linux programs' own; its paths are those of the Debian
# package.
set(CMAKE_INSTALL_FULL_BINDIR /usr/bin)
get_filename_component(work "${OUTPUT}" DIRECTORY)
configure_file("${PAGE}" "${work}/vukro.1" @ONLY)
execute_process(COMMAND "${MANDOC}" -T ascii -W warning "${work}/vukro.1"
                OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "mandoc could not render the manual page (${status}):\n${warnings}")
endif()
# mandoc marks bold and underlined letters by overstriking: "x<BS>x", "_<BS>x".
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
