# Warnings as errors on our own code only (not on googletest).
function(tonvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
