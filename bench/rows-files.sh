# Many-files rows, sourced by bench/run.sh: a tree of small files walked with -R against
# find | xargs cat reading the same bytes and against find | xargs -P N wc -l (N the CPUs), with
# more jobs never slower; and a folder of large files against wc -l over them.
# ROWS="files" runs only these. FILES=10000 small files of 1-50 KB (FILES_KB=50) in folders of
# FOLDER=200, a few of them differing; BIG_FILES=200 of BIG_MB=20 MB each.

# folder_rows DIR LABEL REF-COLUMN RATIO-COLUMN REF-NAME: warms DIR and measures -R on it, with
# the jobs by default and with one, against the command in `against`.
folder_rows() {
  local dir=$1
  bytes=$(du -sb --apparent-size "$dir" | awk '{ print $1 }')
  find "$dir" -type f -exec cat {} + >/dev/null
  label=$2
  shown_label="$(mb "$bytes") MB $label"
  echo
  echo "$label ($(mb "$bytes") MB)"
  printf '  %-36s %9s %9s %9s %7s %10s\n' row "MB/s" "$3" "$4" target "peak RSS"
  compare "-R vs $5" "" "$repeat" "$check" --quiet -R "$dir"
  compare "-R --jobs 1 vs $5" "" "$repeat" "$check" --quiet --jobs 1 -R "$dir"
}

# syscalls_per_file DIR COUNT: the system calls of -R and of xargs' wc -l over the tree, for each
# of its COUNT files, where strace is there; a count that a busy machine does not disturb.
syscalls_per_file() {
  command -v strace >/dev/null || return 0
  local counts=$data/syscalls ours theirs
  strace -f -c -o "$counts" "$check" --quiet -R "$1" >/dev/null 2>&1 || true
  ours=$(awk '$NF == "total" { print $4 }' "$counts")
  strace -f -c -o "$counts" sh -c 'find "$1" -type f -print0 | xargs -0 -P "$2" wc -l >/dev/null' \
    sh "$1" "$(nproc)" >/dev/null 2>&1 || true
  theirs=$(awk '$NF == "total" { print $4 }' "$counts")
  [ -n "$ours" ] && [ -n "$theirs" ] || return 0
  printf '  %-36s %9s %9s\n' "system calls a file, -R and xargs" \
    "$(awk -v n="$ours" -v c="$2" 'BEGIN { printf "%.1f", n / c }')" \
    "$(awk -v n="$theirs" -v c="$2" 'BEGIN { printf "%.1f", n / c }')"
}

files_rows() {
  if [ -n "$rows" ] && [[ " $rows " != *" files "* ]]; then
    return
  fi
  rm -f "$file"
  skipping=0
  local count=${FILES:-10000} max_kb=${FILES_KB:-50} big_count=${BIG_FILES:-200}
  local per_folder=${FOLDER:-200} cpus
  cpus=$(nproc)
  local big_mb=${BIG_MB:-20}
  local tree=$data/tree big=$data/big
  # FOLDER files a folder, sizes spread over 1 KB to FILES_KB, every 997th with a short line.
  python3 - "$tree" "$count" "$max_kb" "$per_folder" <<'PY'
import os, random, sys
root, count, max_kb, per_folder = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(7)
line = b"2024-01-01,12345,abc,def,6.5,ghi,7,jkl,mno,pqr\n"
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i // per_folder))
    os.makedirs(folder, exist_ok=True)
    lines = rng.randint(1000, max_kb * 1000) // len(line) + 1
    body = bytearray(line * lines)
    if i % 997 == 500:
        body += b"short,line\n"
    with open(os.path.join(folder, "f%05d.csv" % i), "wb") as out:
        out.write(body)
PY
  against=(sh -c 'find "$1" -type f -print0 | xargs -0 cat >/dev/null' sh "$tree")
  local label="$count files of 1-$max_kb KB in $(( (count + per_folder - 1) / per_folder )) folders"
  folder_rows "$tree" "$label" "ref MB/s" "to ref" "find | xargs cat"
  # Against wc -l on as many processes as CPUs, which is as fast as counting lines gets; the
  # default jobs at least as fast, and twice the jobs never slower than the CPUs' number.
  against=(sh -c 'find "$1" -type f -print0 | xargs -0 -P "$2" wc -l >/dev/null' sh "$tree" "$cpus")
  local half=$(( cpus > 1 ? cpus / 2 : 1 ))
  echo "  (against find | xargs -0 -P $cpus wc -l)"
  compare "-R vs xargs -P $cpus wc -l" 1.0 "$repeat" "$check" --quiet -R "$tree"
  compare "-R --jobs $half" "" "$repeat" "$check" --quiet --jobs "$half" -R "$tree"
  compare "-R --jobs $cpus" "" "$repeat" "$check" --quiet --jobs "$cpus" -R "$tree"
  compare "-R --jobs $(( 2 * cpus ))" "" "$repeat" "$check" --quiet --jobs "$(( 2 * cpus ))" -R "$tree"
  relative "-R --jobs $cpus" "-R --jobs $half" 1.0
  relative "-R --jobs $(( 2 * cpus ))" "-R --jobs $cpus" 1.0
  syscalls_per_file "$tree" "$count"
  rm -rf "$tree"

  mkdir -p "$big"
  "$make_data" ascii "$((big_mb * 1000000))" "$big/f000.csv"
  local i
  for ((i = 1; i < big_count; i++)); do cp "$big/f000.csv" "$big/$(printf 'f%03d' "$i").csv"; done
  against=(sh -c 'wc -l "$1"/* >/dev/null' sh "$big")
  folder_rows "$big" "$big_count files of $big_mb MB, ASCII CSV" "wc MB/s" "to wc -l" "wc -l"
  against=()
  rm -rf "$big"
}
files_rows
