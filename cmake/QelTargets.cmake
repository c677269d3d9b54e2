# Helpers that turn the source folders into libraries.
set(QEL_SUBSYSTEM_LIBS "" CACHE INTERNAL "")

# Every .cpp/.c under DIR becomes part of the static library NAME.
function(qel_add_subsystem name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  if(NOT _srcs)
    return()
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/platform ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC qel_deps)
  target_compile_definitions(${name} PRIVATE QEL_BUILDING_LIBRARY=1)
  # A local or parameter that hides a member is a warning in the library code;
  # tests, tools and benchmarks are not held to it.
  target_compile_options(${name} PRIVATE -Wshadow)
  set(QEL_SUBSYSTEM_LIBS ${QEL_SUBSYSTEM_LIBS} ${name} CACHE INTERNAL "")
endfunction()

# qel_internal: every subsystem library, in the subsystem order of
# cmake/IncludeOrder.txt. The platform stand-ins, base services, C API and JNI
# libraries link in that order; the configuration, engine and view folders are
# tied into one cycle by the links the design makes upwards (the rendering core
# draws through the view context, which lives in the engine folder beside the
# composition root; the configuration loader makes the style configuration),
# so those libraries are linked as one group.
function(qel_finish_internal)
  set(_ordered qel_platform qel_base qel_api qel_jni)
  set(_cycle "")
  foreach(_lib IN LISTS QEL_SUBSYSTEM_LIBS)
    if(NOT _lib IN_LIST _ordered)
      list(APPEND _cycle ${_lib})
    endif()
  endforeach()
  target_link_libraries(qel_base PUBLIC qel_platform)
  foreach(_lib IN LISTS _cycle)
    target_link_libraries(${_lib} PUBLIC qel_base)
  endforeach()
  add_library(qel_services INTERFACE)
  target_link_libraries(qel_services INTERFACE "$<LINK_GROUP:RESCAN,${_cycle}>" qel_base)
  target_link_libraries(qel_api PUBLIC qel_services)
  target_link_libraries(qel_jni PUBLIC qel_api)
  add_library(qel_internal INTERFACE)
  target_include_directories(qel_internal INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/platform ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(qel_internal INTERFACE qel_jni qel_deps)
endfunction()

# libqelsdk_jni.so: every subsystem library whole, so that the exported C API
# and the JNI natives are all present; only those symbols are visible.
function(qel_add_shared_library)
  file(WRITE ${CMAKE_BINARY_DIR}/qelsdk_jni_stub.cpp "// anchor of the shared library\n")
  add_library(qelsdk_jni SHARED ${CMAKE_BINARY_DIR}/qelsdk_jni_stub.cpp)
  set(_files "")
  foreach(_lib IN LISTS QEL_SUBSYSTEM_LIBS)
    list(APPEND _files "$<TARGET_FILE:${_lib}>")
  endforeach()
  add_dependencies(qelsdk_jni ${QEL_SUBSYSTEM_LIBS})
  target_link_libraries(qelsdk_jni PRIVATE -Wl,--whole-archive ${_files} -Wl,--no-whole-archive qel_deps)
  # Users of the library see the public headers only.
  target_include_directories(qelsdk_jni PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
                             $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(qelsdk_jni PUBLIC cxx_std_17)
  set_target_properties(qelsdk_jni PROPERTIES EXPORT_NAME qelsdk)
  add_library(qelsdk::qelsdk ALIAS qelsdk_jni)
  # Never unloaded once loaded (engine threads may outlive a failed load's
  # caller), as the Java runtime of the host never unloads it either.
  target_link_options(qelsdk_jni PRIVATE -Wl,--no-undefined -Wl,-z,nodelete
                      -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/libqelsdk_jni.map)
  set_target_properties(qelsdk_jni PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/libqelsdk_jni.map)
endfunction()
