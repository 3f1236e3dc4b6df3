# What every package says about the program and who answers for it.
set(QUELVAN_CONTACT "quelvan@example.org")
set(QUELVAN_MAINTAINER "the quelvan developers <${QUELVAN_CONTACT}>")
