# Sourced by bench/run.sh (part "folders"): a local folder tree of 100,000
# pictures on the wallpaper list. For each program: start-up with and
# without the tree, the tree's first listing (cold) and a later start's
# look from the kept index, each beside `find | wc -l` over the same tree,
# the working set it adds, and the main thread's longest wait while the
# tree is listed. Uses run.sh's helpers and its served catalog.
# shellcheck shell=bash

tree_count=${BENCH_TREE_PICTURES:-100000}
tree="$data/folders/tree"
say "9. local folders: a tree of $tree_count pictures (made once)"
python3 "$root/bench/make_tree.py" "$tree" "$tree_count"

# The reference: the same tree listed by find, from the page cache as the
# program's listing is.
ft=()
for _ in $(seq "$rounds"); do
    s=$(date +%s.%N)
    found=$(find "$tree" -type f -name '*.jpg' | wc -l)
    e=$(date +%s.%N)
    ft+=("$(python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$s" "$e")")
done
find_s=$(printf '%s\n' "${ft[@]}" | least)

# Whole numbers, comma-separated.
whole() { python3 -c "import sys; print(','.join('%.0f' % float(a) for a in sys.argv[1:] if a))" "$@"; }

# The small folder alone, or with the tree after it (its first picture is
# the current one, so the start restores it either way).
folder_state() {
    program_state
    [ "$1" = tree ] && bench seed-folders "$(win "$work/albums/album01")\\" "$(win "$tree")" >/dev/null
    return 0
}
# Best start-up of the rounds in the state as it is; the program is closed
# after each.
best_startup() {
    local best="" o
    for _ in $(seq "$rounds"); do
        bench startup "$(win "$program")" >"$work/startup.out" || true
        o=$(value startup_seconds <"$work/startup.out")
        if [ -n "$o" ] && { [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)" "$o" "$best"; }; then
            best=$o
        fi
        wait_quiet 3 60 || true
        bench close >/dev/null || say "the program did not close ($k)"
    done
    echo "$best"
}

serve "$data/sync/root"
for program in "${programs[@]}"; do
    k=$(kind_of "$program")
    say "9. local folders ($k): start-up and memory without the tree"
    folder_state small
    start_small=$(best_startup)
    bench startup "$(win "$program")" >"$work/startup.out" || true
    wait_quiet 5 120 || true
    ws_small=$(bench memory | value ws_mib)
    bench close >/dev/null || say "the program did not close ($k)"

    # The first listing, each round from no kept index; the main thread's
    # longest wait is the least of the rounds, as for times.
    waits_tree=(); after_tree=()
    for i in $(seq "$rounds"); do
        say "9. local folders ($k): the tree's first listing, round $i"
        folder_state tree
        # The listing's trace line is read as the program's debugger; the
        # program goes on running afterwards.
        bench listing "$(win "$program")" "$(win "$tree")" >"$work/cold.out" || say "the first listing did not end ($k)"
        cold=$(cat "$work/cold.out")
        waits_tree+=("$(value longest_wait_ms <<<"$cold")")
        after_tree+=("$(value longest_wait_after_wallpaper_ms <<<"$cold")")
        say "longest wait $(value longest_wait_ms <<<"$cold") ms, $(value longest_wait_at_seconds <<<"$cold") s after the start; after the wallpaper ($(value wallpaper_seconds <<<"$cold") s): $(value longest_wait_after_wallpaper_ms <<<"$cold") ms"
        wait_quiet 5 120 || true
        [ "$i" = "$rounds" ] && ws_tree=$(bench memory | value ws_mib)
        bench close >/dev/null || say "the program did not close ($k)"
    done

    say "9. local folders ($k): later starts, from the kept index"
    start_tree=$(best_startup)
    bench listing "$(win "$program")" "$(win "$tree")" >"$work/warm.out" || say "the later look did not end ($k)"
    warm=$(cat "$work/warm.out")
    wait_quiet 3 60 || true
    bench close >/dev/null || say "the program did not close ($k)"

    # The same watch without the tree, as long as the listing took: what
    # the start itself keeps the main thread busy with.
    listed=$(value listing_seconds <<<"$cold")
    waits_small=(); after_small=()
    for i in $(seq "$rounds"); do
        say "9. local folders ($k): the main thread without the tree, round $i"
        folder_state small
        bench waits "$(win "$program")" "${listed:-5}" >"$work/base.out" || true
        base=$(cat "$work/base.out")
        waits_small+=("$(value longest_wait_ms <<<"$base")")
        after_small+=("$(value longest_wait_after_wallpaper_ms <<<"$base")")
        say "longest wait $(value longest_wait_ms <<<"$base") ms, $(value longest_wait_at_seconds <<<"$base") s after the start; after the wallpaper ($(value wallpaper_seconds <<<"$base") s): $(value longest_wait_after_wallpaper_ms <<<"$base") ms"
        wait_quiet 3 60 || true
        bench close >/dev/null || say "the program did not close ($k)"
    done

    pictures=$(value pictures <<<"$cold")
    listed=$(value listing_seconds <<<"$cold")
    looked=$(value listing_seconds <<<"$warm")
    row "Folders: first listing of $(fmt "${pictures:-0}" 0) pictures (cold) / find, wc -l ($k)" \
        "$(fmt "${listed:-0}")s" "$(fmt "$find_s")s" "$(ratio "${listed:-0}" "$find_s")" "-" "-"
    row "  of which the listing itself (the program's count)" "$(fmt "$(value program_ms <<<"$cold")" 0)ms" "-" "-" "-" "-"
    row "Folders: a later start's look, from the kept index / find, wc -l ($k)" \
        "$(fmt "${looked:-0}")s" "$(fmt "$find_s")s" "$(ratio "${looked:-0}" "$find_s")" "-" "-"
    row "  of which the look itself (the program's count)" "$(fmt "$(value program_ms <<<"$warm")" 0)ms" "-" "-" "-" "-"
    t=$(ratio "${start_tree:-0}" "${start_small:-0}")
    row "Folders: start-up with the tree / without ($k)" "$(fmt "${start_tree:-0}")s" "$(fmt "${start_small:-0}")s" \
        "$t" "<= 1.2" "$(check "'$t' != 'n/a' and $t <= 1.2")"
    per=$(python3 -c "import sys; a, b, n = map(float, sys.argv[1:]); print('%.1f' % ((a - b) * 100000 / n) if n > 0 else 'n/a')" \
        "${ws_tree:-0}" "${ws_small:-0}" "${pictures:-0}")
    row "Folders: working set the tree adds, per 100,000 pictures ($k)" "${per}MiB" "-" "-" "<= 40MiB" \
        "$(check "'$per' != 'n/a' and $per <= 40")"
    row "  working set with the tree / without" "$(fmt "${ws_tree:-0}" 1) / $(fmt "${ws_small:-0}" 1)MiB" "-" "-" "-" "-"
    # The whole wait includes the start's own work on the main thread
    # (setting the desktop wallpaper), which the program does the same
    # without the tree; once the wallpaper is set, what is left is the
    # listing's.
    wait_ms=$(printf '%s\n' "${waits_tree[@]}" | least)
    base_ms=$(printf '%s\n' "${waits_small[@]}" | least)
    row "Folders: the main thread's longest wait while the tree is listed ($k)" "$(fmt "${wait_ms:-0}" 1)ms" \
        "$(fmt "${base_ms:-0}" 1)ms" "-" "-" "-"
    row "  each round, with the tree / without it (same time)" \
        "$(whole "${waits_tree[@]}") / $(whole "${waits_small[@]}")ms" "-" "-" "-" "-"
    after_ms=$(printf '%s\n' "${after_tree[@]}" | least)
    row "  after the start's wallpaper, with the tree / without" "$(fmt "${after_ms:-0}" 1)ms" \
        "$(fmt "$(printf '%s\n' "${after_small[@]}" | least)" 1)ms" "-" "< 50ms" "$(check "${after_ms:-1e9} < 50")"
    row "  the same while a later start looks at it" "$(fmt "$(value longest_wait_ms <<<"$warm")" 1)ms" "-" "-" "-" "-"
done
stop_server
