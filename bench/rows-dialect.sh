# Rows for the options of a loader's dialect, sourced by bench/run.sh: comment lines, spaces
# after the delimiter, a declared code page. ROWS="commented spaced cp1252" runs only these.
input commented "$size_mb" "quoted CSV, a comment line in fifty"
row "--csv" "" --csv
row "--csv --comment '#'" "" --csv --comment '#'
in_order "--csv --comment '#' in order" --csv --comment '#'

input spaced "$size_mb" "quoted CSV written as a, \"b, c\", d"
row "--csv --skip-initial-space" "" --csv --skip-initial-space
in_order "--csv --skip-initial-space in order" --csv --skip-initial-space

input cp1252 "$size_mb" "Windows-1252 letters, a byte in ten above 0x7F"
row "--delimiter , (read as UTF-8)" "" --delimiter ,
row "--encoding cp1252" "" --encoding cp1252 --delimiter ,
