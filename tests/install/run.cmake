# Installs the built library into a scratch prefix, then configures, builds
# and runs the consumer program and the example application four times:
# found with find_package(Zel) and with pkg-config, each in C++17 and C++20.
# Also checks that zel.pc leaves the language standard to its user and names
# what a static link needs.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --config ${CONFIG} --prefix ${prefix})

find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB pc_file ${prefix}/*/pkgconfig/zel.pc ${prefix}/*/*/pkgconfig/zel.pc)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
execute_process(COMMAND ${PKG_CONFIG} --cflags zel OUTPUT_VARIABLE cflags COMMAND_ERROR_IS_FATAL ANY)
if(cflags MATCHES "-std=")
  message(FATAL_ERROR "zel.pc forces a language standard: ${cflags}")
endif()
execute_process(COMMAND ${PKG_CONFIG} --static --libs zel OUTPUT_VARIABLE static_libs COMMAND_ERROR_IS_FATAL ANY)
if(NOT static_libs MATCHES "-lodbc" OR NOT static_libs MATCHES "-lpthread")
  message(FATAL_ERROR "zel.pc does not name the libraries of a static link: ${static_libs}")
endif()

foreach(method find_package pkg_config)
  foreach(standard 17 20)
    set(build ${WORK_DIR}/${method}_cxx${standard})
    run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_PREFIX_PATH=${prefix}
        -DZEL_FIND_WITH=${method} -DZEL_CONSUMER_STANDARD=${standard})
    run(${CMAKE_COMMAND} --build ${build})
    run(${build}/consumer)
    run(${build}/road ${build}/road_work)
  endforeach()
endforeach()
