# Header-only libraries from Debian's packages (CLI11, nlohmann-json), as
# interface targets for every preset. A native build finds them where Debian
# installs them; the mingw-w64 build searches only its own root, so it gets
# a folder of its own that links to the one header folder it needs, never
# the whole of /usr/include (whose C library headers are not Windows').
function(tonvane_header_library target header_dir)
  if(TARGET ${target})
    return()
  endif()
  find_path(${target}_ROOT ${header_dir} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  add_library(${target} INTERFACE)
  if(CMAKE_CROSSCOMPILING)
    set(linked ${CMAKE_BINARY_DIR}/header-libraries/${target})
    file(MAKE_DIRECTORY ${linked})
    file(CREATE_LINK ${${target}_ROOT}/${header_dir} ${linked}/${header_dir} SYMBOLIC)
    target_include_directories(${target} SYSTEM INTERFACE ${linked})
  else()
    target_include_directories(${target} SYSTEM INTERFACE ${${target}_ROOT})
  endif()
endfunction()

tonvane_header_library(cli11 CLI)
tonvane_header_library(nlohmann_json nlohmann)
