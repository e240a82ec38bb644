# Log lines name their source file by its path below the source root ("common/src/log/log.cpp"),
# wherever the checkout lives: __FILE__ is mapped at compile time. ccache with a base directory
# hands the compiler sources relative to the build directory ("../../common/..."), so that form
# is mapped too; both maps are the same for every checkout laid out alike, which keeps the
# compiler cache shared between them.
add_compile_options("-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
file(RELATIVE_PATH morvex_source_from_build "${PROJECT_BINARY_DIR}" "${PROJECT_SOURCE_DIR}")
string(REGEX REPLACE "/+$" "" morvex_source_from_build "${morvex_source_from_build}")
if(morvex_source_from_build AND NOT morvex_source_from_build STREQUAL ".")
  add_compile_options("-fmacro-prefix-map=${morvex_source_from_build}/=")
endif()
