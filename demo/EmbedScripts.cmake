# Makes a tree XML with script modules from a readable source: every line
# "@SCRIPT:<module>:<file>@" becomes a variable named <module> holding the
# bytes of <file> (from SCRIPT_DIR), stored plainly with CR LF line ends.
#   cmake -DIN=<source.xml> -DOUT=<target.xml> -DSCRIPT_DIR=<folder> -P EmbedScripts.cmake
file(READ ${IN} text)
string(REGEX MATCHALL "@SCRIPT:[A-Za-z0-9_]+:[A-Za-z0-9_.-]+@" marks "${text}")
foreach(mark IN LISTS marks)
  string(REGEX REPLACE "@SCRIPT:([A-Za-z0-9_]+):([A-Za-z0-9_.-]+)@" "\\1" module "${mark}")
  string(REGEX REPLACE "@SCRIPT:([A-Za-z0-9_]+):([A-Za-z0-9_.-]+)@" "\\2" script "${mark}")
  file(READ ${SCRIPT_DIR}/${script} source)
  string(REPLACE "\r\n" "\n" source "${source}")
  string(REPLACE "\n" "\r\n" source "${source}")
  file(WRITE ${OUT}.script "${source}")
  file(READ ${OUT}.script hex HEX)
  file(REMOVE ${OUT}.script)
  string(TOUPPER "${hex}" hex)
  string(LENGTH "${hex}" digits)
  math(EXPR bytes "${digits} / 2")
  string(REPLACE "${mark}"
    "<VAR><NAME>${module}</NAME><TYPE>UINT8</TYPE><ARRAY>${bytes}</ARRAY>${hex}</VAR>" text "${text}")
endforeach()
file(WRITE ${OUT} "${text}")
