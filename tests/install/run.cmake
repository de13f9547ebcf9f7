# Installs the built library into a scratch prefix, then configures, builds
# and runs the consumer program twice: once found with find_package(Zel),
# once with pkg-config.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --config ${CONFIG} --prefix ${prefix})

foreach(method find_package pkg_config)
  set(build ${WORK_DIR}/${method})
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_PREFIX_PATH=${prefix}
      -DZEL_FIND_WITH=${method})
  run(${CMAKE_COMMAND} --build ${build})
  run(${build}/consumer)
endforeach()
