# mirevo_add_warnings(DIR): every target built from source in DIR and in the
# folders it added gets MIREVO_WARNINGS, so a new target has them without a
# line of its own. Folders from outside the source tree (GoogleTest's, in a
# cross build) are left alone, and so are interface and imported targets.
function(mirevo_add_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE ${MIREVO_WARNINGS})
    endif()
  endforeach()
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${folder}" NORMALIZE inside)
    if(inside)
      mirevo_add_warnings(${folder})
    endif()
  endforeach()
endfunction()
