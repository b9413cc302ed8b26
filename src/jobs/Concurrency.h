#pragma once
// How many conversions of a run go at once and how many codec threads each gets.
//
// Automatic (a setting of 0): as many conversions at once as there are jobs, at most one per core,
// and the cores shared out among them (rounded up, so no core idles while all of them run): one
// long job gets every core, a batch runs side by side with one or two threads each. A setting above
// 0 is used as it is; the other value is still chosen automatically around it.
namespace tessera {

struct TConcurrency {
    int Simultaneous = 1;  // tasks at once (the converter's StartConvert count)
    int CodecThreads = 1;  // codec threads of each task's encoders and decoders
};

// Cores ≤ 0 reads the machine's number of cores; Jobs ≤ 0 counts as one job.
TConcurrency ChooseConcurrency(int Cores, int Jobs, int SimultaneousSetting, int CodecThreadsSetting);

// The cores this process may use (its CPU affinity, capped by a cgroup CPU quota), at least 1.
int MachineCores();

}  // namespace tessera
