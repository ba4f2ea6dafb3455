# The version of project(... VERSION ...) as a header, generated/zandrel_version.h, for the
# code that shows it; the INTERFACE library zandrel_version puts it on the include path.
configure_file(${CMAKE_CURRENT_LIST_DIR}/zandrel_version.h.in
               ${PROJECT_BINARY_DIR}/generated/zandrel_version.h @ONLY)
add_library(zandrel_version INTERFACE)
target_include_directories(zandrel_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
