# Shared by bench/push.sh and bench/pull.sh (sourced, not run): a synthetic
# theme of 500 small files, a local sink answering each transfer after 20 ms,
# and the environment that points quorva at it. Expects $bin and $out.
files=500
delay_ms=20
sync_dir="$out/sync"
rm -rf "$sync_dir"
mkdir -p "$sync_dir/home"
python3 - "$sync_dir" "$files" "$only_changed" <<'PY'
import os, sys
root, count, with_layout = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
kinds = [("sections", ".liquid"), ("snippets", ".liquid"), ("templates", ".liquid"), ("assets", ".css"), ("locales", ".json")]
with open(os.path.join(root, "files.txt"), "w") as listing:
    for i in range(count):
        folder, ext = kinds[i % len(kinds)]
        rel = "layout/theme.liquid" if with_layout and i == 0 else f"{folder}/f{i:03d}{ext}"
        path = os.path.join(root, "theme", rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(f'{{"key": {i}}}\n' if ext == ".json" else f"/* file {i} */\n" * 40)
        listing.write(rel + "\n")
PY

sink_theme=()
[ "$only_changed" = 1 ] && sink_theme=("$sync_dir/theme")
python3 "$root/bench/sink.py" "$sync_dir/port" "$delay_ms" "$sync_dir/files.txt" "${sink_theme[@]}" &
sink_pid=$!
trap 'kill "$sink_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -f "$sync_dir/port" ] && break; sleep 0.05; done
[ -f "$sync_dir/port" ] || { echo "the sink did not start" >&2; exit 1; }
port=$(cat "$sync_dir/port")
files_url="http://127.0.0.1:$port/api/developer/stores/bench/files"
quorva_env="env -i HOME=$sync_dir/home QUORVA_TOKEN=bench QUORVA_STORE=bench QUORVA_API_URL=http://127.0.0.1:$port"
floor_ms=$((files * delay_ms))
