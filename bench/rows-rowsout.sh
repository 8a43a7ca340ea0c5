# Rows of --valid and --invalid, sourced by bench/run.sh: a file with 1% of its lines differing,
# scattered, split into its good and its differing lines, against cp of the same file into the
# same folder in the same run (goal: at least 0.8 of cp's throughput). Each run writes new
# files: the last run's are removed first. The rows "over the last run's" leave them in place,
# which costs both sides more, and differently: cp truncates its target first and writes
# into it, where ordano-check writes a new file beside its target and renames it over the old
# one only once the run has succeeded. With --sync the rows reach the disk before they are
# renamed into place: those rows are measured against cp and then sync of the copy. The exit
# status is 1 because lines differ. ROWS="ragged" runs only these.
input ragged "$size_mb" "ASCII CSV, 50-byte lines, 1% with 9 or 11 fields"
outs=(--valid "$data/valid.csv" --invalid "$data/invalid.csv")
fresh=("$data/valid.csv" "$data/invalid.csv" "$data/copy.csv")
against=(cp "$file" "$data/copy.csv")
row "--valid V --invalid I vs cp" 0.8 "${outs[@]}"
row "--csv --valid V --invalid I vs cp" 0.8 --csv "${outs[@]}"
against=(sh -c 'cp "$1" "$2" && sync "$2"' sh "$file" "$data/copy.csv")
row "--sync --valid V --invalid I vs cp + sync" "" --sync "${outs[@]}"
fresh=()
against=(cp "$file" "$data/copy.csv")
row "--valid V --invalid I vs cp, over the last run's" "" "${outs[@]}"
against=()
rm -f "$data/valid.csv" "$data/invalid.csv" "$data/copy.csv"
