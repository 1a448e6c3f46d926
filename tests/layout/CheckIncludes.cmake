# cmake -DSOURCES=DIR -P CheckIncludes.cmake: fails naming every include of
# a layer above the file's own. A quoted include that climbs with ../ out of
# its layer is refused too, so that no path gets round the rule.
# Within vthost, each folder includes only the folders below it: reader,
# cli, output, child, session, then sound, analyze (with plots over it),
# validate, batch and preview beside one another, and the verbs over them all;
# analyze never reaches into the validator, whose oracles are its own; only
# the verbs and main know the verb table.
set(below_verbs "vthost/verbs/ vthost/Verbs.h")
set(layers
  "plugin|hostsim/ vthost/ testkit/ plugin/"
  "platform|hostsim/ vthost/ testkit/ plugin/"
  "hostsim|vthost/ testkit/"
  "vthost|testkit/"
  "vthost/reader|vthost/cli/ vthost/output/ vthost/child/ vthost/session/ vthost/sound/ vthost/analyze/ vthost/plots/ vthost/validate/ vthost/batch/ vthost/preview/ ${below_verbs}"
  "vthost/cli|vthost/output/ vthost/child/ vthost/session/ vthost/sound/ vthost/analyze/ vthost/plots/ vthost/validate/ vthost/batch/ vthost/preview/ ${below_verbs}"
  "vthost/output|vthost/child/ vthost/session/ vthost/sound/ vthost/analyze/ vthost/plots/ vthost/validate/ vthost/batch/ vthost/preview/ ${below_verbs}"
  "vthost/child|vthost/session/ vthost/sound/ vthost/analyze/ vthost/plots/ vthost/validate/ vthost/batch/ vthost/preview/ ${below_verbs}"
  "vthost/session|vthost/sound/ vthost/analyze/ vthost/plots/ vthost/validate/ vthost/batch/ vthost/preview/ ${below_verbs}"
  "vthost/sound|vthost/session/ vthost/analyze/ vthost/plots/ vthost/validate/ vthost/batch/ vthost/preview/ ${below_verbs}"
  "vthost/analyze|vthost/sound/ vthost/plots/ vthost/validate/ vthost/batch/ vthost/preview/ ${below_verbs}"
  "vthost/plots|vthost/validate/ vthost/batch/ vthost/preview/ ${below_verbs}"
  "vthost/validate|vthost/sound/ vthost/analyze/ vthost/plots/ vthost/batch/ vthost/preview/ ${below_verbs}"
  "vthost/batch|vthost/session/ vthost/sound/ vthost/analyze/ vthost/plots/ vthost/validate/ vthost/preview/ ${below_verbs}"
  "vthost/preview|vthost/batch/ ${below_verbs}")
set(found "")
foreach(entry IN LISTS layers)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 layer)
  list(GET parts 1 above)
  string(REPLACE " " ";" above "${above}")
  file(GLOB_RECURSE files "${SOURCES}/${layer}/*.h" "${SOURCES}/${layer}/*.cpp" "${SOURCES}/${layer}/*.c")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" target "${line}")
      get_filename_component(dir "${file}" DIRECTORY)
      get_filename_component(resolved "${dir}/${target}" ABSOLUTE)
      set(bad FALSE)
      if(target MATCHES "^\\.\\./" AND NOT resolved MATCHES "^${SOURCES}/${layer}/")
        set(bad TRUE)
      endif()
      foreach(prefix IN LISTS above)
        string(FIND "${target}" "${prefix}" at)
        if(at EQUAL 0)
          set(bad TRUE)
        endif()
      endforeach()
      if(bad)
        file(RELATIVE_PATH shown "${SOURCES}" "${file}")
        list(APPEND found "${shown}: #include \"${target}\"")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "includes that point upward:\n  ${text}")
endif()
message(STATUS "every include points downward")
