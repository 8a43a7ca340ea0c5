# Rows of --valid and --invalid, sourced by bench/run.sh: a file with 1% of its lines differing,
# scattered, split into its good and its differing lines, against cp of the same file into the
# same folder in the same run (goal: at least 0.8 of cp's throughput). The rows are fsynced
# before they are renamed into place, which cp does not do: the "cp + sync" rows show what that
# costs. The exit status is 1 because lines differ. ROWS="ragged" runs only these.
input ragged "$size_mb" "ASCII CSV, 50-byte lines, 1% with 9 or 11 fields"
against=(cp "$file" "$data/copy.csv")
row "--valid V --invalid I vs cp" 0.8 --valid "$data/valid.csv" --invalid "$data/invalid.csv"
row "--csv --valid V --invalid I vs cp" 0.8 --csv --valid "$data/valid.csv" \
  --invalid "$data/invalid.csv"
against=(sh -c 'cp "$1" "$2" && sync "$2"' sh "$file" "$data/copy.csv")
row "--valid V --invalid I vs cp + sync" "" --valid "$data/valid.csv" \
  --invalid "$data/invalid.csv"
row "--csv --valid V --invalid I vs cp + sync" "" --csv --valid "$data/valid.csv" \
  --invalid "$data/invalid.csv"
against=()
rm -f "$data/valid.csv" "$data/invalid.csv" "$data/copy.csv"
