#!/usr/bin/env bash
# SlurmArray.sh VTHOST WORKDIR: starts a Slurm cluster of one node on this
# machine (munged, slurmctld and slurmd on loopback, their configuration,
# key and state in a temporary folder), submits one manifest as a job array
# of 4 tasks with sbatch --wait, checks that the tasks ran every job once
# and that every output is byte for byte a single render's, and stops what
# it started. Exits 77 (skipped) saying why where Slurm cannot start here.
set -uo pipefail
vthost=$1
work=$2
tasks=4

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

for tool in munged slurmctld slurmd sbatch sinfo; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh test installs slurm-wlm and munge)"
done
[ "$(id -u)" -eq 0 ] || skip "slurmd runs jobs as their users and must run as root"

state=$(mktemp -d /tmp/vthost-slurm-XXXXXX)
chmod 700 "$state"
pids=()
# Stops what this script started, whenever it ends: munged by the pid it
# wrote (it runs on after its starter returns), the daemons by theirs.
stop() {
  trap - EXIT INT TERM HUP
  [ -s "$state/munged.pid" ] && pids+=("$(cat "$state/munged.pid")")
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$state"
}
trap stop EXIT
trap 'stop; exit 1' INT TERM HUP
logs() { for f in "$state"/*.log; do echo "--- $f"; tail -n 15 "$f"; done; }

# Two loopback ports nothing listens on, for slurmctld and slurmd, so that
# another cluster on this machine (or another run of this test) is no matter.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}
ctld_port=$(free_port)
slurmd_port=$(free_port)
[ "$slurmd_port" != "$ctld_port" ] || slurmd_port=$(free_port)

dd if=/dev/urandom of="$state/munge.key" bs=1024 count=1 status=none
chmod 400 "$state/munge.key"
munged --force --key-file="$state/munge.key" --socket="$state/munge.socket" --pid-file="$state/munged.pid" \
  --log-file="$state/munged.log" --seed-file="$state/munged.seed" </dev/null || { logs; skip "munged does not start"; }

cpus=$(nproc)
cat >"$state/slurm.conf" <<CONF
ClusterName=vthosttest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$state/munge.socket
StateSaveLocation=$state/ctld
SlurmdSpoolDir=$state/slurmd
SlurmctldPidFile=$state/slurmctld.pid
SlurmdPidFile=$state/slurmd.pid
SlurmctldLogFile=$state/slurmctld.log
SlurmdLogFile=$state/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
ReturnToService=2
SlurmdTimeout=60
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
mkdir -p "$state/ctld" "$state/slurmd"
export SLURM_CONF=$state/slurm.conf
slurmctld -D -i -f "$SLURM_CONF" </dev/null >"$state/slurmctld.out.log" 2>&1 &
pids+=($!)
slurmd -D -N localhost -f "$SLURM_CONF" </dev/null >"$state/slurmd.out.log" 2>&1 &
pids+=($!)
for _ in $(seq 150); do
  node=$(sinfo -h -N -o %T 2>/dev/null | head -n 1)
  [ "$node" = idle ] && break
  sleep 0.2
done
[ "$node" = idle ] || { logs; skip "the node did not come up (state \"$node\")"; }

# Eight jobs over the demo's input, each with other settings.
rm -rf "$work" && mkdir -p "$work/out" "$work/single"
"$vthost" demo --out "$work/demo" >/dev/null || fail "vthost demo"
jobs=8
for i in $(seq 0 $((jobs - 1))); do
  echo "{\"in\": \"demo/demo-input.wav\", \"out\": \"out/$i.wav\", \"args\": [\"--set\", \"band2.enabled=on\", \"--set\", \"band2.boost=-$((10 * i))\", \"--chunk\", \"$((500 + i))\"]}"
done >"$work/jobs.jsonl"

cat >"$work/task.sh" <<TASK
#!/bin/sh
exec "$vthost" render --batch "$work/jobs.jsonl" -j 2 --log "$work/log-\$SLURM_ARRAY_TASK_ID.jsonl"
TASK
sbatch --wait --array=0-$((tasks - 1)) --cpus-per-task=2 --output="$work/task-%a.out" --chdir="$work" \
  "$work/task.sh" || { cat "$work"/task-*.out; logs; fail "sbatch --wait: a task failed"; }

status=0
for i in $(seq 0 $((jobs - 1))); do
  "$vthost" render --set band2.enabled=on --set band2.boost=-$((10 * i)) --chunk $((500 + i)) \
    "$work/demo/demo-input.wav" "$work/single/$i.wav" >/dev/null || fail "single render $i"
  cmp -s "$work/out/$i.wav" "$work/single/$i.wav" || { echo "FAILED: out/$i.wav is not its single render's bytes"; status=1; }
  ran=$(cat "$work"/log-*.jsonl | grep -c "\"index\":$i,")
  [ "$ran" -eq 1 ] || { echo "FAILED: job $i ran $ran times over the tasks"; status=1; }
done
for k in $(seq 0 $((tasks - 1))); do
  grep -q "shard $k/$tasks (SLURM_ARRAY_TASK_ID)" "$work/task-$k.out" ||
    { echo "FAILED: task $k did not take its shard from Slurm"; cat "$work/task-$k.out"; status=1; }
done
[ $status -eq 0 ] && echo "the Slurm array of $tasks tasks rendered all $jobs jobs once, each its single render's bytes"
exit $status
