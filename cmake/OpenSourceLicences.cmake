# Gathers the licence texts of what Velmora links and ships into OUTPUT_DIR (the build's
# resources/OpenSource, which the About sheet's credits open): each library's copyright file from
# the Debian package installed on this machine, the full licence texts those files point to, and
# the Bravura font's licence that scripts/install-deps keeps beside the font. Runs at every build
# and rewrites only what changed. Inputs: SOURCE_DIR, OUTPUT_DIR.

# name | package (a glob over /usr/share/doc, for the versioned library names) | file | licence
set(components
  "FFmpeg (libavformat, libavcodec, libavutil, libswscale, libswresample, libavfilter)|libavcodec[0-9]*|FFmpeg.txt|GPL 2 or later, as Debian builds it (--enable-gpl, with x264 and x265)"
  "x264|libx264-[0-9]*|x264.txt|GPL 2 or later"
  "x265|libx265-[0-9]*|x265.txt|GPL 2 or later"
  "Qt (Core, Gui, Widgets, DBus, Network)|libqt6core6|Qt.txt|LGPL 3 (or GPL 2 or 3)"
  "Qt SVG|libqt6svg6|Qt-SVG.txt|LGPL 3 (or GPL 2 or 3)"
  "PortAudio|libportaudio2|PortAudio.txt|PortAudio licence (MIT style)"
  "libheif|libheif1|libheif.txt|LGPL 3 or later"
  "libde265|libde265-0|libde265.txt|LGPL 3 or later"
  "libtiff|libtiff6|libtiff.txt|libtiff licence (BSD style)"
  "nlohmann-json|nlohmann-json3-dev|nlohmann-json.txt|MIT"
  "OpenSSL|libssl3|OpenSSL.txt|Apache 2.0")

file(MAKE_DIRECTORY "${OUTPUT_DIR}/common-licenses")
set(index "Open-source software in Velmora\n\n")
string(APPEND index "Velmora links the libraries below as this machine's Debian packages provide them and ships the\n")
string(APPEND index "Bravura music font. Each file here is the licence and copyright statement of one of them;\n")
string(APPEND index "common-licenses/ holds the full texts those statements refer to.\n\n")
set(referenced "")

foreach(component IN LISTS components)
  string(REPLACE "|" ";" fields "${component}")
  list(GET fields 0 name)
  list(GET fields 1 package)
  list(GET fields 2 target)
  list(GET fields 3 licence)
  file(GLOB candidates LIST_DIRECTORIES true "/usr/share/doc/${package}")
  list(SORT candidates)
  set(copyright "")
  foreach(candidate IN LISTS candidates)
    if(EXISTS "${candidate}/copyright")
      set(copyright "${candidate}/copyright")
      get_filename_component(package "${candidate}" NAME)
    endif()
  endforeach()
  if(NOT copyright)
    message(FATAL_ERROR "No copyright file of ${name} (/usr/share/doc/${package}); run scripts/install-deps")
  endif()
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
                  OUTPUT_VARIABLE version ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(COPY_FILE "${copyright}" "${OUTPUT_DIR}/${target}" ONLY_IF_DIFFERENT)
  string(APPEND index "${name}\n  ${licence}\n  Debian package ${package} ${version}: ${target}\n\n")
  file(READ "${copyright}" text)
  string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]" found "${text}")
  list(APPEND referenced ${found})
endforeach()

# The font and its licence come together from install-deps; a checkout that has not run it since
# lacks both and says so here rather than failing the build.
set(bravura "${SOURCE_DIR}/resources/Fonts/Bravura-OFL.txt")
string(APPEND index "Bravura music font (Steinberg Media Technologies GmbH)\n  SIL Open Font License 1.1\n")
if(EXISTS "${bravura}")
  file(COPY_FILE "${bravura}" "${OUTPUT_DIR}/Bravura.txt" ONLY_IF_DIFFERENT)
  string(APPEND index "  npm package @vexflow-fonts/bravura: Bravura.txt\n\n")
else()
  file(REMOVE "${OUTPUT_DIR}/Bravura.txt")
  string(APPEND index "  not in this build: scripts/install-deps fetches the font with its licence\n\n")
endif()

list(REMOVE_DUPLICATES referenced)
list(SORT referenced)
string(APPEND index "Full licence texts in common-licenses/:")
foreach(path IN LISTS referenced)
  if(EXISTS "${path}")
    get_filename_component(licenceName "${path}" NAME)
    file(COPY_FILE "${path}" "${OUTPUT_DIR}/common-licenses/${licenceName}" ONLY_IF_DIFFERENT)
    string(APPEND index " ${licenceName}")
  endif()
endforeach()
string(APPEND index "\n")

# Written only when it differs, so an unchanged build leaves the folder untouched.
set(readme "${OUTPUT_DIR}/README.txt")
set(old "")
if(EXISTS "${readme}")
  file(READ "${readme}" old)
endif()
if(NOT old STREQUAL index)
  file(WRITE "${readme}" "${index}")
endif()
