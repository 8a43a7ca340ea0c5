# Rows for ordano-check --report, sourced by bench/run.sh. The report reads every line through
# its own sink; it should keep within 10% of the default mode, so each report row follows the
# default row on the same input, in the same run; and beside the same row with the findings
# left out ($unfound, bench/run.sh).
input ascii "$size_mb" "ASCII CSV, 50-byte lines, 10 fields"
row "--delimiter ," 1.0 --delimiter ,
row "--report --delimiter ," 0.9 --report --delimiter ,
row "--report -d , without findings" "" --report --delimiter , "$unfound"
relative "--report --delimiter ," "--report -d , without findings" 0.9
row "--fixed-width" 1.0 --fixed-width
row "--report --fixed-width" 0.9 --report --fixed-width
row "--report --expect common" 0.9 --report --expect common

input utf8 "$size_mb" "UTF-8, a third of the characters beyond ASCII"
row "--delimiter ," 0.8 --delimiter ,
row "--report --delimiter ," 0.72 --report --delimiter ,
row "--report -d , without findings" "" --report --delimiter , "$unfound"
relative "--report --delimiter ," "--report -d , without findings" 0.9
