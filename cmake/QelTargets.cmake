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
  set(QEL_SUBSYSTEM_LIBS ${QEL_SUBSYSTEM_LIBS} ${name} CACHE INTERNAL "")
endfunction()

# qel_internal: every subsystem library, linked as one group so that the
# subsystems may call each other in any direction.
function(qel_finish_internal)
  add_library(qel_internal INTERFACE)
  target_include_directories(qel_internal INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/platform ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(qel_internal INTERFACE
    "$<LINK_GROUP:RESCAN,${QEL_SUBSYSTEM_LIBS}>" qel_deps)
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
