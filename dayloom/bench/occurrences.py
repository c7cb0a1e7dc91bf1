# The peer: the same occurrences of a daily rule, 2000 to 2099, through dateutil's rrule;
# prints the median occurrences per second of several runs (argv: runs).
import sys
import time
from datetime import datetime

from dateutil.rrule import DAILY, rrule

runs = int(sys.argv[1])
rates = []
for _ in range(runs):
    start = time.perf_counter()
    n = sum(1 for _ in rrule(DAILY, dtstart=datetime(2000, 1, 1), until=datetime(2099, 12, 31)))
    rates.append(n / (time.perf_counter() - start))
print(sorted(rates)[runs // 2])
