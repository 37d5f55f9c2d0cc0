# Provides the targets fltk::fltk and fltk::images, from one of two places
# chosen by TONEWISE_FLTK:
#   system   the FLTK 1.4 installed on the machine, found through fltk-config;
#   bundled  FLTK 1.4.5 built from its release source inside this build tree:
#            static, with its own png, jpeg, zlib and libdecor, for Wayland
#            and X11 (TONEWISE_FLTK_WAYLAND) or X11 alone;
#   auto     system when an FLTK 1.4 is installed, bundled otherwise.
# The bundled source is fetched and checked by fltk_source.cmake and built
# from a copy with the patches in patches/ applied, unless
# FETCHCONTENT_SOURCE_DIR_FLTK names an unpacked copy to build as it is.

set(TONEWISE_FLTK auto CACHE STRING "Where FLTK 1.4 comes from: auto, system or bundled")
set_property(CACHE TONEWISE_FLTK PROPERTY STRINGS auto system bundled)
set(TONEWISE_FLTK_SOURCE_ARCHIVE "" CACHE FILEPATH
    "A tarball of FLTK 1.4.5's release source, used instead of its git repository")
set(TONEWISE_FLTK_REPOSITORY "" CACHE STRING
    "A copy of FLTK's git repository to fetch the release tag from, instead of FLTK's own")
option(TONEWISE_FLTK_WAYLAND
  "Build the bundled FLTK for Wayland as well as X11, choosing at start-up" ON)
set(FETCHCONTENT_SOURCE_DIR_FLTK "" CACHE PATH
    "An unpacked FLTK 1.4.5 source tree, built as it is instead of a fetched one")
include(${CMAKE_CURRENT_LIST_DIR}/fltk_source.cmake)

# Sets TONEWISE_FLTK_HAS_WAYLAND, for the program's own Wayland calls, from
# the toolkit's configuration header.
macro(tonewise_note_fltk_wayland header)
  set(TONEWISE_FLTK_HAS_WAYLAND FALSE)
  if(EXISTS "${header}")
    file(STRINGS "${header}" tonewise_wayland_define REGEX "^#define FLTK_USE_WAYLAND 1")
    if(tonewise_wayland_define)
      set(TONEWISE_FLTK_HAS_WAYLAND TRUE)
    endif()
  endif()
endmacro()

# Debian's FLTK 1.4 CMake package cannot be loaded (it declares fluid both as
# a program and as a library), so the installed FLTK is imported from the
# shared libraries that fltk-config names. find_package(FLTK CONFIG) would
# set FLTK_CONFIG to its package file, hence the longer name here.
function(tonewise_find_system_fltk found)
  find_program(TONEWISE_FLTK_CONFIG_PROGRAM fltk-config)
  find_library(TONEWISE_FLTK_LIBRARY fltk)
  find_library(TONEWISE_FLTK_IMAGES_LIBRARY fltk_images)
  set(api "")
  if(TONEWISE_FLTK_CONFIG_PROGRAM)
    execute_process(COMMAND ${TONEWISE_FLTK_CONFIG_PROGRAM} --api-version
                    OUTPUT_VARIABLE api OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT api STREQUAL "1.4" OR NOT TONEWISE_FLTK_LIBRARY OR NOT TONEWISE_FLTK_IMAGES_LIBRARY)
    set(${found} FALSE PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${TONEWISE_FLTK_CONFIG_PROGRAM} --cxxflags
                  OUTPUT_VARIABLE cxxflags OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(cxxflags UNIX_COMMAND "${cxxflags}")
  set(includes)
  foreach(flag IN LISTS cxxflags)
    if(flag MATCHES "^-I(.+)")
      list(APPEND includes ${CMAKE_MATCH_1})
    endif()
  endforeach()
  add_library(fltk::fltk SHARED IMPORTED GLOBAL)
  set_target_properties(fltk::fltk PROPERTIES IMPORTED_LOCATION ${TONEWISE_FLTK_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES "${includes}" INTERFACE_LINK_LIBRARIES X11)
  add_library(fltk::images SHARED IMPORTED GLOBAL)
  set_target_properties(fltk::images PROPERTIES IMPORTED_LOCATION ${TONEWISE_FLTK_IMAGES_LIBRARY}
    INTERFACE_LINK_LIBRARIES fltk::fltk)
  find_file(TONEWISE_FLTK_CONFIG_HEADER FL/fl_config.h HINTS ${includes})
  tonewise_note_fltk_wayland(${TONEWISE_FLTK_CONFIG_HEADER})
  set(TONEWISE_FLTK_HAS_WAYLAND ${TONEWISE_FLTK_HAS_WAYLAND} PARENT_SCOPE)
  set(${found} TRUE PARENT_SCOPE)
endfunction()

# The toolkit's faults that Tonewise mends, each patch saying which and why.
set(tonewise_fltk_patches
  ${CMAKE_CURRENT_LIST_DIR}/patches/fltk-title-bar-out-of-full-screen.patch
  ${CMAKE_CURRENT_LIST_DIR}/patches/fltk-borderless-app-id.patch)

# Leaves in dir a copy of the checked source with the patches applied, made
# anew when a patch changes. The source itself stays as fetched, so that
# its test can still compare it with the release tarball.
function(tonewise_patch_fltk source dir)
  set(key "")
  foreach(patch IN LISTS tonewise_fltk_patches)
    file(SHA256 ${patch} sum)
    string(APPEND key "${sum}\n")
  endforeach()
  set(mark ${dir}.patched)
  if(EXISTS ${mark} AND EXISTS ${dir})
    file(READ ${mark} patched)
    if(patched STREQUAL key)
      return()
    endif()
  endif()
  find_program(TONEWISE_GIT git)
  if(NOT TONEWISE_GIT)
    message(FATAL_ERROR "git is needed to apply Tonewise's patches to FLTK 1.4.5: install git")
  endif()
  set(partial ${dir}.partial)
  file(REMOVE_RECURSE ${dir} ${mark} ${partial})
  file(COPY ${source}/ DESTINATION ${partial} PATTERN .git EXCLUDE)
  # The copy lies in no repository of its own, and git must not take the
  # checkout around the build tree for one.
  get_filename_component(parent ${dir} DIRECTORY)
  foreach(patch IN LISTS tonewise_fltk_patches)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env GIT_CEILING_DIRECTORIES=${parent}
                            ${TONEWISE_GIT} apply --whitespace=nowarn ${patch}
                    WORKING_DIRECTORY ${partial} RESULT_VARIABLE result ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
      file(REMOVE_RECURSE ${partial})
      message(FATAL_ERROR "${patch} does not apply to FLTK 1.4.5's source:\n${error}")
    endif()
  endforeach()
  file(RENAME ${partial} ${dir})
  file(WRITE ${mark} "${key}")
endfunction()

# FLTK's own options, set as plain variables so that its option() calls keep
# them; what is switched off here is either unused by Tonewise or pulls in
# libraries it does not need. The Wayland side always draws its title bars
# with the libdecor built into FLTK and its cairo plugin: the system's
# libdecor is too old on Debian 12, and its GTK plugin doubles start-up
# (GTK's own, and some 500 cursor files), so every machine gets the same.
function(tonewise_add_bundled_fltk)
  set(source ${FETCHCONTENT_SOURCE_DIR_FLTK})
  if(NOT source)
    set(source ${PROJECT_BINARY_DIR}/_deps/fltk-src)
    tonewise_fltk_source(${source} "${TONEWISE_FLTK_SOURCE_ARCHIVE}" "${TONEWISE_FLTK_REPOSITORY}")
    # The source step's test compares its tarball with this copy.
    set(TONEWISE_FETCHED_FLTK_SOURCE ${source} PARENT_SCOPE)
    set(patched ${PROJECT_BINARY_DIR}/_deps/fltk-patched)
    tonewise_patch_fltk(${source} ${patched})
    set(source ${patched})
  elseif(NOT EXISTS ${source}/CMakeLists.txt)
    message(FATAL_ERROR "FETCHCONTENT_SOURCE_DIR_FLTK names ${source}, which holds no FLTK source")
  endif()
  set(binary ${PROJECT_BINARY_DIR}/_deps/fltk-build)
  if(NOT EXISTS ${binary})
    message(STATUS "Tonewise: configuring FLTK 1.4.5 (once, about 5 s)")
  endif()
  message(STATUS "FLTK: building 1.4.5 from ${source}")
  set(FLTK_BUILD_SHARED_LIBS OFF)
  set(FLTK_BACKEND_X11 ON)
  set(FLTK_BACKEND_WAYLAND ${TONEWISE_FLTK_WAYLAND})
  set(FLTK_USE_SYSTEM_LIBDECOR OFF)
  set(FLTK_USE_LIBDECOR_GTK OFF)
  if(NOT TONEWISE_FLTK_WAYLAND)
    set(FLTK_USE_PANGO OFF)
    set(FLTK_GRAPHICS_CAIRO OFF)
  endif()
  set(FLTK_OPTION_CAIRO_WINDOW OFF)
  set(FLTK_OPTION_CAIRO_EXT OFF)
  set(FLTK_BUILD_GL OFF)
  set(FLTK_BUILD_FORMS OFF)
  set(FLTK_BUILD_FLUID OFF)
  set(FLTK_BUILD_FLTK_OPTIONS OFF)
  set(FLTK_BUILD_TEST OFF)
  set(FLTK_BUILD_EXAMPLES OFF)
  set(FLTK_BUILD_HTML_DOCS OFF)
  set(FLTK_BUILD_PDF_DOCS OFF)
  set(FLTK_USE_SYSTEM_LIBJPEG OFF)
  set(FLTK_USE_SYSTEM_LIBPNG OFF)
  set(FLTK_USE_SYSTEM_ZLIB OFF)
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  add_subdirectory(${source} ${binary} EXCLUDE_FROM_ALL SYSTEM)
  tonewise_note_fltk_wayland(${binary}/FL/fl_config.h)
  set(TONEWISE_FLTK_HAS_WAYLAND ${TONEWISE_FLTK_HAS_WAYLAND} PARENT_SCOPE)
endfunction()

if(TONEWISE_FLTK STREQUAL "system" OR TONEWISE_FLTK STREQUAL "auto")
  tonewise_find_system_fltk(tonewise_fltk_found)
  if(tonewise_fltk_found)
    message(STATUS "FLTK: the system's FLTK 1.4 (${TONEWISE_FLTK_LIBRARY})")
  elseif(TONEWISE_FLTK STREQUAL "system")
    message(FATAL_ERROR "FLTK 1.4 development files not found: install libfltk1.4-dev "
                        "(Debian 13), or configure with -DTONEWISE_FLTK=bundled")
  else()
    tonewise_add_bundled_fltk()
  endif()
elseif(TONEWISE_FLTK STREQUAL "bundled")
  tonewise_add_bundled_fltk()
else()
  message(FATAL_ERROR "TONEWISE_FLTK must be auto, system or bundled, not '${TONEWISE_FLTK}'")
endif()
