#!/usr/bin/env bash
# Builds zol and runs it against a mosquitto broker of its own on loopback.
# Both brokers of zol (the unit's and the OBU's) point at that one broker.
# run/ holds the generated broker config, its log and zol's settings file.
# Stop with Ctrl-C; the broker is stopped with it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}" --target zol lcd_pictures

port="${ZOL_BROKER_PORT:-18830}"
mkdir -p run
cat > run/mosquitto.conf <<CONF
listener ${port} 127.0.0.1
allow_anonymous true
persistence false
log_dest stderr
CONF

# The passenger screens' pictures, drawn here as a unit has them installed.
build/tools/lcd_pictures run/lcd

# The four broker settings and the pictures, then every other default written in by zol itself.
cat > run/zol.conf <<CONF
[zol]
device_host=127.0.0.1
device_port=${port}
obu_host=127.0.0.1
obu_port=${port}
lcd_resource_path=${PWD}/run/lcd
CONF
build/zol -f run/zol.conf -s

mosquitto -c run/mosquitto.conf >run/mosquitto.log 2>&1 &
broker=$!
trap 'kill "$broker" 2>/dev/null || true' EXIT INT TERM

for _ in $(seq 50); do
  if (exec 3<>"/dev/tcp/127.0.0.1/${port}") 2>/dev/null; then break; fi
  if ! kill -0 "$broker" 2>/dev/null; then
    echo "mosquitto did not start on port ${port}; see run/mosquitto.log" >&2
    exit 1
  fi
  sleep 0.1
done
echo "mosquitto listening on 127.0.0.1:${port} (log in run/mosquitto.log); starting zol"

# In the background so that Ctrl-C reaches this script, which then stops both.
build/zol -f run/zol.conf -e &
zol=$!
trap 'kill "$zol" "$broker" 2>/dev/null || true' EXIT INT TERM
wait "$zol"
