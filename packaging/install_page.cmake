# Installs the manual page, run by `cmake --install` and by cpack. The page
# names the programs by their installed path, so it is made here, with the
# prefix of this install: `cmake --install --prefix /usr/local` gives
# /usr/local/bin/vukro, the Debian package /usr/bin/vukro, whatever prefix
# the build was configured with.
#
# Expects VUKRO_PAGE_SOURCE, VUKRO_PAGE_STAGE (a directory of the build
# tree, in which each install stages its own copy: a package build and an
# install may run at once), PROJECT_VERSION, VUKRO_BINDIR and VUKRO_MANDIR (relative to the
# prefix, or absolute).
foreach(dir BINDIR MANDIR)
  if(IS_ABSOLUTE "${VUKRO_${dir}}")
    set(full_${dir} "${VUKRO_${dir}}")
  else()
    set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${VUKRO_${dir}}")
  endif()
endforeach()
set(CMAKE_INSTALL_FULL_BINDIR "${full_BINDIR}")

string(RANDOM LENGTH 12 stage_id)
set(stage "${VUKRO_PAGE_STAGE}/${stage_id}")
configure_file("${VUKRO_PAGE_SOURCE}" "${stage}/vukro.1" @ONLY)
# Compressed, as man pages are kept on Debian; -n leaves out the time, so
# that the same page gives the same bytes.
execute_process(COMMAND gzip -9n vukro.1 WORKING_DIRECTORY "${stage}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the manual page")
endif()
# vukro2 shares the page through a link, so `man vukro2` finds the same page.
file(CREATE_LINK vukro.1.gz "${stage}/vukro2.1.gz" SYMBOLIC)
file(INSTALL "${stage}/vukro.1.gz" "${stage}/vukro2.1.gz" DESTINATION "${full_MANDIR}/man1")
file(REMOVE_RECURSE "${stage}")
