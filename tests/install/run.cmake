# SPDX-License-Identifier: Apache-2.0
# Builds programs outside the tree against the library as a user gets it,
# and runs them: the consumer (found with find_package(Zel) and with
# pkg-config, each in C++17 and C++20) and the examples folder as a project
# of its own. MODE says how the library is got:
#   install  `cmake --install` of the build folder BUILD_DIR into a scratch
#            prefix, then the uninstall target, which must leave it empty;
#   debian   the Debian packages that CPack makes from BUILD_DIR, installed
#            with `dpkg -i` into an empty root (their dependencies checked
#            against this machine's packages);
#   static   a static library built afresh from SOURCE_TREE and installed.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}")
  endif()
endfunction()

# Sets `output` to what the command prints; fails when it fails.
function(run_reading output)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}")
  endif()
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

# The folder that holds the pkg-config file `name` under `prefix`.
function(find_pc_folder prefix name output)
  file(GLOB pc_file ${prefix}/*/pkgconfig/${name}.pc ${prefix}/*/*/pkgconfig/${name}.pc)
  if(NOT pc_file)
    message(FATAL_ERROR "no ${name}.pc under ${prefix}")
  endif()
  get_filename_component(folder "${pc_file}" DIRECTORY)
  set(${output} ${folder} PARENT_SCOPE)
endfunction()

function(check_pkg_config prefix)
  find_program(PKG_CONFIG pkg-config REQUIRED)
  find_pc_folder(${prefix} zel pc_folder)
  set(ENV{PKG_CONFIG_PATH} ${pc_folder})
  run_reading(cflags ${PKG_CONFIG} --cflags zel)
  if(cflags MATCHES "-std=")
    message(FATAL_ERROR "zel.pc forces a language standard: ${cflags}")
  endif()
  run_reading(static_libs ${PKG_CONFIG} --static --libs zel)
  if(NOT static_libs MATCHES "-lodbc" OR NOT static_libs MATCHES "-lpthread")
    message(FATAL_ERROR "zel.pc does not name the libraries of a static link: ${static_libs}")
  endif()
endfunction()

function(build_and_run_against prefix)
  check_pkg_config(${prefix})
  foreach(method find_package pkg_config)
    foreach(standard 17 20)
      set(build ${WORK_DIR}/${method}_cxx${standard})
      run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_PREFIX_PATH=${prefix}
          -DZEL_FIND_WITH=${method} -DZEL_CONSUMER_STANDARD=${standard})
      run(${CMAKE_COMMAND} --build ${build})
      run(${build}/consumer)
    endforeach()
  endforeach()
  # The examples, with the warnings a careful user turns on, as errors.
  set(examples ${WORK_DIR}/examples)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/../../examples -B ${examples} -DCMAKE_BUILD_TYPE=${CONFIG}
      -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=-Wshadow -Wconversion -Werror")
  run(${CMAKE_COMMAND} --build ${examples})
  run(${examples}/road ${examples}/road_work)
endfunction()

if(MODE STREQUAL "install")
  set(prefix ${WORK_DIR}/prefix)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --config ${CONFIG} --prefix ${prefix})
  build_and_run_against(${prefix})
  run(${CMAKE_COMMAND} --build ${BUILD_DIR} --target uninstall)
  file(GLOB_RECURSE left ${prefix}/*)
  if(left)
    message(FATAL_ERROR "uninstall left files behind: ${left}")
  endif()
elseif(MODE STREQUAL "debian")
  run(cpack -G DEB -B ${WORK_DIR}/packages --config ${BUILD_DIR}/CPackConfig.cmake)
  file(GLOB packages ${WORK_DIR}/packages/*.deb)
  list(LENGTH packages count)
  if(NOT count EQUAL 2)
    message(FATAL_ERROR "expected a runtime and a development package, got: ${packages}")
  endif()
  # This machine's packages satisfy what the packages depend on.
  run(dpkg --dry-run -i ${packages})
  set(root ${WORK_DIR}/root)
  foreach(folder var/lib/dpkg/info var/lib/dpkg/updates var/lib/dpkg/triggers)
    file(MAKE_DIRECTORY ${root}/${folder})
  endforeach()
  file(TOUCH ${root}/var/lib/dpkg/status ${root}/var/lib/dpkg/available)
  # The empty root has none of the dependencies, checked above.
  run(dpkg --root=${root} --force-depends --force-script-chrootless -i ${packages})
  set(ENV{LD_LIBRARY_PATH} ${root}/usr/lib)
  build_and_run_against(${root}/usr)
elseif(MODE STREQUAL "static")
  set(build ${WORK_DIR}/library)
  set(prefix ${WORK_DIR}/prefix)
  run(${CMAKE_COMMAND} -S ${SOURCE_TREE} -B ${build} -DCMAKE_BUILD_TYPE=${CONFIG} -DBUILD_SHARED_LIBS=OFF
      -DZEL_BUILD_TESTS=OFF -DZEL_BUILD_BENCH=OFF -DZEL_BUILD_EXAMPLES=OFF)
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  run(${CMAKE_COMMAND} --build ${build} -j${cores})
  run(${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
  file(GLOB shared ${prefix}/*/libzel.so* ${prefix}/*/*/libzel.so*)
  file(GLOB static ${prefix}/*/libzel.a ${prefix}/*/*/libzel.a)
  if(shared OR NOT static)
    message(FATAL_ERROR "a static build installs libzel.a alone: ${shared} ${static}")
  endif()
  build_and_run_against(${prefix})
else()
  message(FATAL_ERROR "MODE must be install, debian or static")
endif()
