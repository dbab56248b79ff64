#!/usr/bin/env bash
# mirevo-sim --log and --metrics through the real launcher, with a program whose
# every command packet is the same: the log's header and rows on simulated
# time, the true pose and contacts, compressed logs, byte-identical files from
# the same packets, the metrics of a robot driving into a wall and of one
# pushing another into a box, refusals and a write that fails, and the pandas
# example of sim/records/README.md on a log.
# usage: run-data-test.sh MIREVO_SIM SIM_CLIENT PYTHON DATA_README
set -u
sim=$1 client=$2 python=$3 readme=$4
. "$(dirname "$0")/check.sh"
workFolder run-data

# metric FILE EXPRESSION: a value of the metrics document, in Python's terms (m is the document).
metric() { "$python" -c 'import json, sys; m = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2"; }
near() { "$python" -c 'import sys; a, b, d = map(float, sys.argv[1:]); sys.exit(abs(a - b) > d)' "$@"; }

# --- robot 1 of the default room drives straight into the right-hand wall ---------------
drive() {  # drive LOG METRICS [OPTIONS...]: 5 s at speeds 40, 40
    local log=$1 metrics=$2; shift 2
    "$sim" --lockstep --speed max --duration 5 --log "$log" --metrics "$metrics" "$@" -- "$client" 1 40 40 >/dev/null 2>"$work/err"
}
drive "$work/wall.csv" "$work/wall.json" --log-every 200
check "a run with --log and --metrics ends with status 0" test $? -eq 0
header="time_s,address,x_mm,y_mm,heading_deg,left_speed,right_speed,red,green,blue,small_leds"
header+=",prox0,prox1,prox2,prox3,prox4,prox5,prox6,prox7,ground0,ground1,ground2,ground3"
header+=",battery,wall_contact,obstacle_contact,robot_contact,on_charger"
check "the header row names the columns that were there first, in their places" \
    test "$(head -1 "$work/wall.csv" | cut -d, -f1-28)" = "$header"
header+=",acc_x,acc_y,acc_z,odo_x_mm,odo_y_mm,odo_heading_deg,left_steps,right_steps"
header+=",left_wheel_mm_s,right_wheel_mm_s,vx_mm_s,vy_mm_s,speed_mm_s,turn_deg_s,rx_replies"
header+=$(for s in 0 1 2 3 4 5 6 7; do printf ',rx_prox%d' $s; done; for s in 0 1 2 3 4 5 6 7; do printf ',rx_prox_ambient%d' $s; done)
header+=$(for s in 0 1 2 3; do printf ',rx_ground%d' $s; done; for s in 0 1 2 3; do printf ',rx_ground_ambient%d' $s; done)
header+=",rx_acc_x,rx_acc_y,rx_acc_z,rx_battery,rx_selector,rx_tv_remote,rx_charging,rx_charged"
header+=",rx_odo_x_mm,rx_odo_y_mm,rx_odo_heading_deg,rx_left_steps,rx_right_steps,object"
check "then the columns added since, and object last" test "$(head -1 "$work/wall.csv")" = "$header"
check "a row every 200 ms of simulated time from 0 to --duration exactly" \
    test "$(tail -n +2 "$work/wall.csv" | cut -d, -f1 | tr '\n' ' ')" = \
    "$(for i in $(seq 0 25); do printf '%d.%03d ' $((i / 5)) $((i % 5 * 200)); done)"
check "every row has every column" test "$(awk -F, 'NF != 81' "$work/wall.csv" | wc -l)" -eq 0
check "the first row is the start pose of the world file, before any command" \
    grep -qx "0.000,1,200.0,300.0,10.0,0,0,0,0,0,0,.*,960,0,0,0,0" <(cut -d, -f1-28 "$work/wall.csv")
check "then the speeds commanded" test "$(sed -n 3p "$work/wall.csv" | cut -d, -f6,7)" = "40,40"
last=$(tail -1 "$work/wall.csv")
check "it ends against the right-hand wall" near "$(echo "$last" | cut -d, -f3)" 980 1
check "the wall is a wall contact, not an obstacle" test "$(echo "$last" | cut -d, -f25-28)" = "1,0,0,0"
check "the proximity sensor ahead sees the wall" test "$(echo "$last" | cut -d, -f12)" -gt 500

# The columns added since: the accelerometer, odometry, wheels and body, and what the program got.
columns() {  # columns LOG PYTHON_CONDITION: the condition holds for the rows (a list of dicts of floats, `rows`)
    "$python" -c 'import csv, sys
rows = [{k: float(v) for k, v in r.items() if k != "object"} for r in csv.DictReader(open(sys.argv[1]))]
sys.exit(not eval("(" + sys.argv[2] + ")"))' "$@"
}
check "the accelerometer on a flat floor reads 1 g on z (64) in every row" columns "$work/wall.csv" 'all(r["acc_z"] == 64 for r in rows)'
check "the wheels turn at 40 x 5 mm/s from the first command to the end, against the wall too" \
    columns "$work/wall.csv" 'all(r["left_wheel_mm_s"] == r["right_wheel_mm_s"] == 200 for r in rows[2:])'
check "the body drives at that speed along its heading, then no further into the wall (met at 10 degrees, it slides along it)" \
    columns "$work/wall.csv" 'abs(rows[5]["speed_mm_s"] - 200) < 1 and abs(rows[-1]["vx_mm_s"]) < 1 and 0 < rows[-1]["vy_mm_s"] < 200 * 0.1736 and
        abs(rows[5]["vy_mm_s"] - 200 * 0.1736) < 1 and rows[5]["turn_deg_s"] == 0'
check "its odometry counts the way along its own x (no noise: no drift), its steps 5 per mm the wheels turned" \
    columns "$work/wall.csv" 'abs(rows[10]["odo_x_mm"] - ((rows[10]["x_mm"] - 200) ** 2 + (rows[10]["y_mm"] - 300) ** 2) ** 0.5) < 1 and
        abs(rows[10]["odo_y_mm"]) < 0.5 and rows[-1]["left_steps"] == rows[-1]["right_steps"] and
        abs(rows[-1]["left_steps"] - 5 * rows[-1]["odo_x_mm"]) <= 5'
check "  ... and counts on while the wheels slip at the wall" \
    columns "$work/wall.csv" 'rows[-1]["odo_x_mm"] > ((rows[-1]["x_mm"] - 200) ** 2 + (rows[-1]["y_mm"] - 300) ** 2) ** 0.5 + 100'
check "the replies the program got: counted, their odometry and, at the end, the wall ahead" \
    columns "$work/wall.csv" 'rows[0]["rx_replies"] == 0 and rows[-1]["rx_replies"] > 1200 and
        abs(rows[10]["rx_odo_x_mm"] - rows[10]["odo_x_mm"]) < 10 and rows[-1]["rx_prox0"] > 500 and
        rows[-1]["rx_battery"] > 900 and rows[-1]["rx_acc_z"] == 64'
drive "$work/lost.csv" "$work/lost.json" --log-every 200 --loss 1
check "with every reply lost the program got nothing, though the robot senses the wall" \
    columns "$work/lost.csv" 'all(v == 0 for r in rows for k, v in r.items() if k.startswith("rx_")) and rows[-1]["prox0"] > 500'

check "metrics: the run lasted --duration" test "$(metric "$work/wall.json" 'm["run"]["duration_s"]')" = 5.0
check "metrics: 1250 exchanges of 4 ms" test "$(metric "$work/wall.json" 'm["run"]["exchanges"]')" = 1250
check "metrics: the run's options" \
    test "$(metric "$work/wall.json" '[m["run"][k] for k in ("robots", "seed", "lockstep", "lost_replies")]')" = \
    "[1, 1, True, 0]"
pathInLog=$("$python" -c '
import csv, math, sys
rows = [(float(r["x_mm"]), float(r["y_mm"])) for r in csv.DictReader(open(sys.argv[1]))]
print(sum(math.dist(a, b) for a, b in zip(rows, rows[1:])))' "$work/wall.csv")
check "metrics: the distance is the length of the path in the log" \
    near "$(metric "$work/wall.json" 'm["robots"][0]["distance_mm"]')" "$pathInLog" 1
check "metrics: one wall contact, no other" \
    test "$(metric "$work/wall.json" '[m["robots"][0]["contacts"][k]["count"] for k in ("walls", "obstacles", "robots")]')" = "[1, 0, 0]"
wallTime=$(metric "$work/wall.json" 'm["robots"][0]["contacts"]["walls"]["time_s"]')
check "metrics: at the wall for the last second or so" near "$wallTime" 1.0 0.2
check "metrics: stuck while it pushes the wall" near "$(metric "$work/wall.json" 'm["robots"][0]["stuck_s"]')" "$wallTime" 0.05
check "metrics: the 9 cells of the line from (200, 300) to (980, 441)" \
    test "$(metric "$work/wall.json" '(m["robots"][0]["cells_visited"], m["run"]["arena_cells"], m["robots"][0]["cells_visited_share"] == round(m["robots"][0]["cells_visited"] / 70, 4))')" = "(9, 70, True)"
check "metrics: the battery drained a little" \
    "$python" -c 'import sys; sys.exit(not 0 < float(sys.argv[1]) < 1)' "$(metric "$work/wall.json" 'm["robots"][0]["battery_used"]')"

# The same packets: the same files, compressed or not.
drive "$work/wall-1.csv.gz" "$work/wall-1.json" --log-every 200
drive "$work/wall-2.csv.gz" "$work/wall-2.json" --log-every 200
check "a .csv.gz log is gzip-compressed" gzip -t "$work/wall-1.csv.gz"
check "and holds the same rows as the plain log of the same packets" cmp -s <(gzip -dc "$work/wall-1.csv.gz") "$work/wall.csv"
# (The compressed bytes follow where the stream was flushed on the way, which the wall clock decides.)
check "the same packets give compressed logs of the same rows" cmp -s <(gzip -dc "$work/wall-1.csv.gz") <(gzip -dc "$work/wall-2.csv.gz")
check "and byte-identical metrics" cmp -s "$work/wall-1.json" "$work/wall-2.json"
check "whatever the log's name" cmp -s "$work/wall.json" "$work/wall-1.json"
drive "$work/every.csv" "$work/every.json"
check "--log-every is 100 ms by default" test "$(tail -n +2 "$work/every.csv" | wc -l)" -eq 51
drive "$work/odd.csv" "$work/odd.json" --log-every 250
check "a row at the first step at or after each multiple of --log-every" \
    test "$(sed -n '3p;4p' "$work/odd.csv" | cut -d, -f1 | tr '\n' ' ')" = "0.252 0.500 "

# --- robot 1 pushes robot 2 into a box --------------------------------------------------
cat >"$work/push.json" <<'JSON'
{ "width": 1000, "height": 400,
  "obstacles": [ { "type": "box", "x": 700, "y": 200, "width": 40, "height": 300 } ],
  "robots": [ { "address": 1, "x": 100, "y": 200, "heading": 0 }, { "address": 2, "x": 300, "y": 200, "heading": 0 } ] }
JSON
"$sim" --world "$work/push.json" --lockstep --speed max --duration 6 --log "$work/push.csv" --metrics "$work/push.json.out" \
    --event-log "$work/push.jsonl" -- "$client" 1 40 40 >/dev/null 2>&1
check "a pushing run ends with status 0" test $? -eq 0
check "the event log tells robot 1 meeting robot 2, then robot 2 meeting the box, once each" \
    test "$(cut -d, -f2- "$work/push.jsonl" | tr '\n' ' ')" = \
    '"event":"contact_start","robot":1,"with":{"robot":2}} "event":"contact_start","robot":2,"with":{"obstacle":0}} '
check "at the world steps they began" \
    test "$(cut -d, -f1 "$work/push.jsonl" | tr '\n' ' ')" = '{"time_s":0.824 {"time_s":2.636 '
check "the event log shows every contact the metrics count" "$python" "$(dirname "$0")/events-agree.py" \
    "$work/push.jsonl" "$work/push.json.out"
check "robot 1 touched robot 2 once, and nothing else" \
    test "$(metric "$work/push.json.out" '[m["robots"][0]["contacts"][k]["count"] for k in ("walls", "obstacles", "robots")]')" = "[0, 0, 1]"
check "robot 2, pushed, touched robot 1 and the box" \
    test "$(metric "$work/push.json.out" '[m["robots"][1]["contacts"][k]["count"] > 0 for k in ("walls", "obstacles", "robots")]')" = "[False, True, True]"
check "robot 2 was moved though never commanded, and was never stuck" \
    test "$(metric "$work/push.json.out" '(m["robots"][1]["distance_mm"] > 300, m["robots"][1]["stuck_s"], m["robots"][1]["commands"])')" = "(True, 0.0, 0)"
check "robot 1 was stuck once the two were jammed against the box" \
    "$python" -c 'import sys; sys.exit(not float(sys.argv[1]) > 1)' "$(metric "$work/push.json.out" 'm["robots"][0]["stuck_s"]')"
check "the log has both robots in every sample, in order of address" \
    test "$(tail -n +2 "$work/push.csv" | cut -d, -f2 | uniq -c | awk '{print $2}' | sort -u | tr '\n' ' ')" = "1 2 "
check "robot 2's rows show the obstacle and the robot it touches" grep -q '^6.000,2,.*,0,1,1,0$' <(cut -d, -f1-28 "$work/push.csv")

# --- refusals and a failed write --------------------------------------------------------
refused() {  # refused EXPECTED_LINE OPTIONS...: exit 2 with that one line, before the program runs
    local expected=$1; shift
    "$sim" "$@" -- touch "$work/ran" >/dev/null 2>"$work/err"
    [ $? -eq 2 ] && [ "$(cat "$work/err")" = "$expected" ] && [ ! -e "$work/ran" ]
}
check "--log-every 0 is refused" refused \
    'mirevo-sim: --log-every takes a whole number of milliseconds from 1 to 3600000, not "0"' --log-every 0
check "a log in a folder that is not there is refused" refused \
    "mirevo-sim: --log: cannot write $work/none/run.csv: No such file or directory" --log "$work/none/run.csv"
check "metrics in a folder that is not there are refused" refused \
    "mirevo-sim: --metrics: cannot write in $work/none: No such file or directory" --metrics "$work/none/m.json"
"$sim" --lockstep --speed max --duration 1 --log /dev/full -- "$client" 1 10 10 >/dev/null 2>"$work/err"
status=$?
check "a log that cannot be written is told, status 1" test $status -eq 1 ||
    { echo "  status $status:"; sed 's/^/  /' "$work/err"; }
check "in a line of its own" grep -qx "mirevo-sim: cannot write the log /dev/full: No space left on device" "$work/err"

# --- the README's pandas example plots the trajectories of a log ------------------------
awk '/^```python$/ { on = 1; next } /^```$/ { on = 0 } on' "$readme" >"$work/plot.py"
gzip -c "$work/push.csv" >"$work/run.csv.gz"
(cd "$work" && MPLBACKEND=Agg "$python" plot.py) >"$work/plot.out" 2>&1
check "the example runs on a log" test $? -eq 0 || cat "$work/plot.out"
check "and draws a PNG" test "$(head -c 4 "$work/trajectories.png" | tail -c 3)" = PNG

finish
