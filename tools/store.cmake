# The resource store: texts, embedded files and the picture library, built into the kernel's library.
add_executable(store_generator ${CMAKE_CURRENT_LIST_DIR}/store_generator.cpp)

file(GLOB_RECURSE store_text_lists CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/texts/*.txt)
file(GLOB store_manifests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*/manifest.txt)
set(store_library ${CMAKE_SOURCE_DIR}/assets/pictures/library.txt)
set(store_out ${CMAKE_BINARY_DIR}/generated)

# The panel application files are made at build time into a folder of their own with its manifest.
add_executable(panel_app_files ${CMAKE_CURRENT_LIST_DIR}/panel/app_files.cpp)
set(panel_apps ${store_out}/panel_apps)
add_custom_command(
  OUTPUT ${panel_apps}/manifest.txt
  BYPRODUCTS ${panel_apps}/VISUAL2.Q9APP ${panel_apps}/VISUAL3.Q9APP
  COMMAND ${CMAKE_COMMAND} -E make_directory ${panel_apps}
  COMMAND panel_app_files ${panel_apps}
  DEPENDS panel_app_files
  VERBATIM)
list(APPEND store_manifests ${panel_apps}/manifest.txt)

add_custom_command(
  OUTPUT ${store_out}/resource_store_data.cpp
  BYPRODUCTS ${store_out}/resource_store_texts.bin ${store_out}/resource_store_files.bin
  COMMAND store_generator ${store_out} ${store_out}/resource_store.d
          --texts ${store_text_lists} --manifests ${store_manifests} --library ${store_library}
  DEPENDS store_generator ${store_text_lists} ${store_manifests} ${store_library}
  DEPFILE ${store_out}/resource_store.d
  COMMENT "Building the resource store"
  VERBATIM)
add_custom_target(resource_store DEPENDS ${store_out}/resource_store_data.cpp)

# The kernel's library holds the generated unit (the top CMakeLists.txt calls this once the layers exist).
function(orvo_attach_resource_store target)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated/resource_store_data.cpp)
  add_dependencies(${target} resource_store)
endfunction()
