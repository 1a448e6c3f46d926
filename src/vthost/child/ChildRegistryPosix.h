// The children a ChildProcess started and has not yet seen end, known to the
// InterruptRelay so that an interrupt sent to this process reaches them.
#pragma once

#include <sys/types.h>

namespace vthost::childregistry {

void add(pid_t pid);
void remove(pid_t pid);
// In a forked child: its parent's handlers back, and none of its parent's
// children to pass an interrupt on to.
void forgetInChild();

}  // namespace vthost::childregistry
