# Sourced by the host checks. mounts_under ROOT prints the lines of this process's mount table, without
# the mount ids, whose mount point is ROOT or lies below it, sorted. Everything scripts/devroot mounts
# for a command lies below its root, so these lines before and after the command tell whether any of
# it stayed, whatever another program on the machine mounts or unmounts meanwhile.
mounts_under()
{
    awk -v root="$1" '$5 == root || index($5, root "/") == 1 { $1 = $2 = ""; print }' /proc/self/mountinfo |
        sort
}
