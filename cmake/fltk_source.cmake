# Puts FLTK 1.4.5's release source into a folder, once, and only if it is
# that release: from the release tarball when TONEWISE_FLTK_SOURCE_ARCHIVE
# names one (accepted only with the pinned SHA-256), otherwise from FLTK's
# git repository or a copy of it named by TONEWISE_FLTK_REPOSITORY (the
# release tag alone, one commit deep, accepted only at the pinned commit).
# fltk.cmake includes it at configure time; it also runs on its own:
#   cmake -DTONEWISE_FLTK_SOURCE_DIR=DIR [-DTONEWISE_FLTK_SOURCE_ARCHIVE=FILE]
#         [-DTONEWISE_FLTK_REPOSITORY=URL] -P fltk_source.cmake
# Every failure is one message that says what went wrong and, unless the
# repository offered another commit, how to build without the network.

set(tonewise_fltk_repository https://github.com/fltk/fltk.git)
set(tonewise_fltk_tag release-1.4.5)
set(tonewise_fltk_commit a9b1113516ffd15fc7602a6d425a317df30f4720)
set(tonewise_fltk_archive_sha256 7028ca80cff3eb73ce1b5aeab4cab492e85d47db427eae7a8cca5f6521b73f2c)
# The tarball that the checksum accepts: git's own gzip (git 2.38 on) makes
# the same bytes on every machine, in any clone that holds the tag.
set(tonewise_fltk_archive_command
    "git archive --format=tar.gz --prefix=fltk-1.4.5/ -o fltk-1.4.5-source.tar.gz ${tonewise_fltk_tag}")

function(tonewise_fltk_source_fail what)
  message(FATAL_ERROR "${what}\n"
    "To build without the network, make FLTK 1.4.5's release tarball where "
    "FLTK's repository can be reached, with git 2.38 or later:\n"
    "  git clone --depth 1 --branch ${tonewise_fltk_tag} ${tonewise_fltk_repository}\n"
    "  cd fltk && ${tonewise_fltk_archive_command}\n"
    "then copy it to this machine, outside the checkout, and build with it:\n"
    "  TONEWISE_FLTK_SOURCE_ARCHIVE=~/fltk-1.4.5-source.tar.gz scripts/run\n"
    "The other scripts take the same variable, and cmake the option "
    "-DTONEWISE_FLTK_SOURCE_ARCHIVE=FILE. The tarball's SHA-256 must be "
    "${tonewise_fltk_archive_sha256}.")
endfunction()

# Runs git (found by tonewise_fltk_from_git) quietly; on failure stops with
# the reason, git's last line of error.
function(tonewise_fltk_git what timeout)
  execute_process(COMMAND ${TONEWISE_GIT} ${ARGN} RESULT_VARIABLE result OUTPUT_QUIET
                  ERROR_VARIABLE error TIMEOUT ${timeout})
  if(NOT result EQUAL 0)
    string(STRIP "${error}" error)
    string(REGEX REPLACE ".*\n" "" error "${error}")
    string(REGEX REPLACE "^fatal: " "" error "${error}")
    if(result MATCHES "timeout")
      set(error "no answer in ${timeout} s")
    elseif(error STREQUAL "")
      set(error "git's status ${result}")
    endif()
    tonewise_fltk_source_fail("FLTK 1.4.5's source could not be fetched: ${what} (${error}).")
  endif()
endfunction()

function(tonewise_fltk_from_git partial repository)
  find_program(TONEWISE_GIT git)
  if(NOT TONEWISE_GIT)
    tonewise_fltk_source_fail("FLTK 1.4.5's source could not be fetched: git is not installed.")
  endif()
  set(ref refs/tags/${tonewise_fltk_tag})
  # A short look first, so that an unreachable repository fails within half a
  # minute: git's own speed limit below does not cover a connection that
  # hangs before the transfer.
  tonewise_fltk_git("FLTK's repository is out of reach" 30
                    ls-remote ${repository} ${ref})
  tonewise_fltk_git("git init failed" 30 -c init.defaultBranch=release init -q ${partial})
  tonewise_fltk_git("the download of tag ${tonewise_fltk_tag} failed" 1800 -C ${partial}
                    -c http.lowSpeedLimit=1000 -c http.lowSpeedTime=60
                    fetch -q --depth 1 --no-tags ${repository} ${ref}:${ref})
  execute_process(COMMAND ${TONEWISE_GIT} -C ${partial} rev-parse --verify -q ${ref}^{commit}
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT commit STREQUAL tonewise_fltk_commit)
    file(REMOVE_RECURSE ${partial})
    message(FATAL_ERROR "FLTK's tag ${tonewise_fltk_tag} is at commit '${commit}', not at "
                        "FLTK 1.4.5's ${tonewise_fltk_commit}: refusing to build it.")
  endif()
  tonewise_fltk_git("the checkout failed" 300 -C ${partial} -c advice.detachedHead=false
                    checkout -q ${commit})
endfunction()

function(tonewise_fltk_from_archive partial archive)
  if(NOT EXISTS ${archive})
    tonewise_fltk_source_fail("TONEWISE_FLTK_SOURCE_ARCHIVE names ${archive}, which does not exist.")
  endif()
  file(SHA256 ${archive} sum)
  if(NOT sum STREQUAL tonewise_fltk_archive_sha256)
    tonewise_fltk_source_fail("${archive} is not FLTK 1.4.5's release tarball: its SHA-256 is ${sum}.")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${partial}.unpacked)
  file(RENAME ${partial}.unpacked/fltk-1.4.5 ${partial})
  file(REMOVE_RECURSE ${partial}.unpacked)
endfunction()

# Leaves the checked source in dir, with dir.verified beside it naming its
# commit; a folder without that mark (an interrupted fetch) is fetched again.
# An empty repository means FLTK's own.
function(tonewise_fltk_source dir archive repository)
  set(mark ${dir}.verified)
  if(EXISTS ${mark} AND EXISTS ${dir})
    file(READ ${mark} verified)
    if(verified STREQUAL "${tonewise_fltk_commit}\n")
      return()
    endif()
  endif()
  set(partial ${dir}.partial)
  file(REMOVE_RECURSE ${dir} ${mark} ${partial} ${partial}.unpacked)
  get_filename_component(parent ${dir} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(archive)
    message(STATUS "Tonewise: unpacking FLTK 1.4.5's source from ${archive}")
    tonewise_fltk_from_archive(${partial} ${archive})
  elseif(repository)
    message(STATUS "Tonewise: fetching FLTK 1.4.5's source from ${repository}")
    tonewise_fltk_from_git(${partial} ${repository})
  else()
    message(STATUS "Tonewise: fetching FLTK 1.4.5's source (about 10 MB, once)")
    tonewise_fltk_from_git(${partial} ${tonewise_fltk_repository})
  endif()
  file(RENAME ${partial} ${dir})
  file(WRITE ${mark} "${tonewise_fltk_commit}\n")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT TONEWISE_FLTK_SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DTONEWISE_FLTK_SOURCE_DIR=DIR "
                        "[-DTONEWISE_FLTK_SOURCE_ARCHIVE=FILE] -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  tonewise_fltk_source(${TONEWISE_FLTK_SOURCE_DIR} "${TONEWISE_FLTK_SOURCE_ARCHIVE}"
                       "${TONEWISE_FLTK_REPOSITORY}")
endif()
