# Build settings every target of ours takes: warnings (errors in CI), sanitizers on request.
option(VANTIX_WERROR "Treat warnings as errors" OFF)
set(VANTIX_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")

add_library(vantix_warnings INTERFACE)
target_compile_options(vantix_warnings INTERFACE -Wall -Wextra $<$<BOOL:${VANTIX_WERROR}>:-Werror>)
if(VANTIX_SANITIZE)
  target_compile_options(vantix_warnings INTERFACE -fsanitize=${VANTIX_SANITIZE} -fno-omit-frame-pointer
                         -fno-sanitize-recover=all)
  target_link_options(vantix_warnings INTERFACE -fsanitize=${VANTIX_SANITIZE})
endif()

# A library of ours: C++20, the project's include root, the warnings.
function(vantix_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_link_libraries(${name} PUBLIC vantix_warnings)
endfunction()
