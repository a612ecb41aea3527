var jq = 1;
