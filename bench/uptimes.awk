# The up-time sums of every service of a log, for the bench: the same records of the period and
# the same crediting of each gap to the later record's old status, end boundary as UNKNOWN.
BEGIN {
    FS = "\t"
    n = split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", names, " ")
    for (i = 1; i <= n; i++) mon[names[i]] = i
}
$1 == "1" || $1 == "2" {
    key = $3 FS $4 FS $5 FS $6 FS $7
    split($2, d, " ")
    if (d[4] == "") { h = 0; mi = 0; s = 0 } else { split(d[4], tm, ":"); h = tm[1]; mi = tm[2]; s = tm[3] }
    t = mktime(d[3] " " mon[d[2]] " " d[1] " " h " " mi " " s)
    if (t < start || t > end) next
    if (!(key in last)) { if (t > start) tot[key, $8] += t - start }
    else tot[key, $8] += t - last[key]
    last[key] = t
}
END {
    for (k in last) {
        if (last[k] < end) tot[k, "UNKNOWN"] += end - last[k]
        print k FS tot[k, "UP"] + 0 FS tot[k, "DOWN"] + 0 FS tot[k, "LATE"] + 0 FS tot[k, "UNKNOWN"] + 0
    }
}
