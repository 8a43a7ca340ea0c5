# Compressed rows, sourced by bench/run.sh: a varied ASCII CSV (random numbers and words from a
# small vocabulary, so that it compresses 3-5 times) as .gz and .zst, ordano-check against the
# decompressor alone piped into wc -l, in the same run. ROWS="compressed" runs only these.
# The "zlib" and "sequential" rows force the portable inflater and reading on one thread; the
# "line 2 differs" row shows what waiting for the CRC of a single-member file costs.

# compressed_input FILE: makes FILE the current input; MB/s stay those of the text.
compressed_input() {
  rm -f "$file"
  file=$1
  cat "$file" >/dev/null
  label="varied ASCII CSV as .${file##*.} ($(mb "$(stat -c %s "$file")") MB)"
  shown_label="$(mb "$bytes") MB $label"
  echo
  echo "$label, text $(mb "$bytes") MB"
  printf '  %-36s %9s %9s %9s %7s %10s\n' row "MB/s" "ref MB/s" "to ref" target "peak RSS"
}

compressed_rows() {
  if [ -n "$rows" ] && [[ " $rows " != *" compressed "* ]]; then
    return
  fi
  rm -f "$file"
  skipping=0
  local plain=$data/varied.csv
  python3 "$here/bench/varied_csv.py" "$((size_mb * 1000000))" "$plain"
  bytes=$(stat -c %s "$plain")
  gzip -6 -c "$plain" >"$plain.gz"
  zstd -q -3 -c "$plain" >"$plain.zst"
  # Line 2 differs, but the answer waits for the member's CRC at its end: the whole file is read.
  local early=$data/differs-early.csv.gz
  { printf 'a,b\nx\n'; cat "$plain"; } | gzip -6 -c >"$early"
  rm -f "$plain"

  compressed_input "$plain.gz"
  against=(sh -c 'gzip -dc "$1" | wc -l' sh "$file")
  row "-d , vs gzip -dc into wc -l" 1.0 --delimiter ,
  compare "-d , zlib vs gzip -dc into wc -l" "" "$repeat" env ORDANO_INFLATE=zlib "$check" \
    --quiet --delimiter , "$file"
  compare "-d , sequential vs gzip -dc into wc -l" "" "$repeat" env ORDANO_PREFETCH=off \
    "$check" --quiet --delimiter , "$file"
  against=(sh -c 'gzip -dc "$1" >/dev/null' sh "$file")
  row "-d , vs gzip -dc >/dev/null" 1.0 --delimiter ,

  compressed_input "$plain.zst"
  against=(sh -c 'zstd -dc "$1" | wc -l' sh "$file")
  row "-d , vs zstd -dc into wc -l" 1.0 --delimiter ,
  compare "-d , sequential vs zstd -dc into wc -l" "" "$repeat" env ORDANO_PREFETCH=off \
    "$check" --quiet --delimiter , "$file"

  compressed_input "$early"
  against=(sh -c 'gzip -dc "$1" | wc -l' sh "$file")
  row "-d , line 2 differs vs gzip -dc into wc -l" "" --delimiter ,
  against=()

  # The overlapped reader on a plain file (ORDANO_PREFETCH=on, in order), against the default
  # reading in parts side by side.
  input ascii "$size_mb" "ASCII CSV, overlapped reading"
  [ "$skipping" = 1 ] && return
  row "-d , in parts (default)" "" --delimiter ,
  compare "-d , read ahead" "" "$repeat" env ORDANO_PREFETCH=on "$check" --quiet --delimiter , \
    "$file"
}
compressed_rows
