# Cold-load time per entry against the entry count: flat when the load scales linearly.
# Called with -e "data='...'; output='...'".
set terminal pngcairo size 720,420 font ",10"
set output output
set title "ID database cold load under Wine: time per entry (medians)"
set xlabel "entries in the address-library file"
set ylabel "ns per entry"
set logscale x
set xrange [6000:6000000]
set xtics ("10k" 10000, "100k" 100000, "1M" 1000000, "4M" 4000000)
set yrange [0:*]
set grid
set key top right
plot data using 1:2 with linespoints lw 2 pt 7 title "cold load", \
     data using 1:5 with linespoints lw 2 pt 6 dt 2 title "cold load net of a one-entry load", \
     data using 1:4 with linespoints lw 2 pt 9 title "floor with the table in a section", \
     data using 1:3 with linespoints lw 2 pt 5 title "floor: read the file, write the table"
