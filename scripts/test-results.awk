# awk -v want=WHAT [-v lines=N] -f scripts/test-results.awk JUNIT_FILE
#
# Reads the JUnit file that ctest writes (a test preset's outputJUnitFile, or --output-junit):
#   want=counts    one line: PASSED FAILED SKIPPED
#   want=skipped   one line per skipped test: NAME: REASON, the reason being the line after
#                  GoogleTest's "Skipped", or ctest's own when the test printed none
#   want=failed    each test that failed or could not run: "failed NAME", then the last N lines
#                  of its output (lines, default 60), indented
#   want=output    the output of every test, one after the other
# A test that ctest could not run (its program missing, say) counts as failed, as ctest counts
# it; one skipped by its own output (GoogleTest's skip) or disabled counts as skipped.

function unescape(text) {
    gsub(/&lt;/, "<", text)
    gsub(/&gt;/, ">", text)
    gsub(/&quot;/, "\"", text)
    gsub(/&apos;/, "'", text)
    gsub(/&amp;/, "\\&", text)
    return text
}

function attribute(line, key,    start, rest) {
    start = index(line, " " key "=\"")
    if (start == 0) return ""
    rest = substr(line, start + length(key) + 3)
    return unescape(substr(rest, 1, index(rest, "\"") - 1))
}

function skipReason(    i) {
    for (i = 1; i < outputLines; i++) {
        if (output[i] ~ /: Skipped$/ && output[i + 1] != "") return output[i + 1]
    }
    return status == "disabled" ? "disabled" : message
}

function finishTest(    i, first) {
    if (status == "run") {
        passed++
    } else if (status == "disabled" || (status == "notrun" && message ~ /^SKIP_/)) {
        skipped++
        if (want == "skipped") print name ": " skipReason()
    } else {
        failed++
        if (want == "failed") {
            print "failed " name (status == "notrun" ? " (not run: " message ")" : "")
            first = outputLines - lines + 1
            if (first < 1) first = 1
            if (first > 1) print "    ... (" first - 1 " lines before these)"
            for (i = first; i <= outputLines; i++) print "    " output[i]
        }
    }
    if (want == "output") {
        for (i = 1; i <= outputLines; i++) print output[i]
    }
    inTest = 0
}

BEGIN {
    if (lines == "") lines = 60
}

/^[ \t]*<testcase / {
    name = attribute($0, "name")
    status = attribute($0, "status")
    message = ""
    outputLines = 0
    inTest = 1
    next
}

inTest && /^[ \t]*<skipped / {
    message = attribute($0, "message")
    next
}

inTest && !capturing && /<system-out>/ {
    capturing = 1
    sub(/^[^<]*<system-out>/, "")
}

capturing {
    text = $0
    if (index(text, "</system-out>") > 0) {
        sub(/<\/system-out>.*$/, "", text)
        capturing = 0
        if (text != "") output[++outputLines] = unescape(text)
    } else {
        output[++outputLines] = unescape(text)
    }
    next
}

inTest && /^[ \t]*<\/testcase>/ {
    finishTest()
}

END {
    if (want == "counts") print passed + 0, failed + 0, skipped + 0
}
