#!/usr/bin/python3
# Golden SigV4 values from botocore (Debian's python3-botocore) for the
# signer's test: reads a JSON list of cases on standard input and prints one
# result per case. Nothing leaves the machine: the client only signs.
#
# A case is {"kind": "header", "method", "url", "headers": {..}, "time",
# "accessKey", "secretKey", "region", "service"}, answered with
# {"authorization": ...}, or {"kind": "presign", "endpoint", "bucket", "key",
# "contentMd5", "expires", "time", "accessKey", "secretKey", "region"},
# answered with {"url": ...}. Times are "yyyymmddThhmmssZ".
import datetime
import json
import sys
from unittest import mock

import botocore.auth
import botocore.awsrequest
import botocore.config
import botocore.credentials
import botocore.session


def fixed_clock(stamp):
    moment = datetime.datetime.strptime(stamp, "%Y%m%dT%H%M%SZ")
    clock = mock.Mock(wraps=datetime)
    clock.datetime = mock.Mock(wraps=datetime.datetime)
    clock.datetime.utcnow.return_value = moment
    clock.datetime.now.return_value = moment
    return mock.patch("botocore.auth.datetime", clock)


def header_case(case):
    credentials = botocore.credentials.Credentials(case["accessKey"], case["secretKey"])
    request = botocore.awsrequest.AWSRequest(method=case["method"], url=case["url"],
                                             headers=case["headers"], data=case.get("body", ""))
    signer = botocore.auth.SigV4Auth
    if case["service"] == "s3":
        # The S3 form: the path encoded once, the body unsigned.
        signer = botocore.auth.S3SigV4Auth
        request.context["client_config"] = botocore.config.Config(s3={"payload_signing_enabled": False})
    with fixed_clock(case["time"]):
        signer(credentials, case["service"], case["region"]).add_auth(request)
    return {"authorization": request.headers["Authorization"]}


def presign_case(case):
    session = botocore.session.get_session()
    client = session.create_client(
        "s3", region_name=case["region"], endpoint_url=case["endpoint"],
        aws_access_key_id=case["accessKey"], aws_secret_access_key=case["secretKey"],
        config=botocore.config.Config(signature_version="s3v4", s3={"addressing_style": "virtual"}))
    params = {"Bucket": case["bucket"], "Key": case["key"]}
    if case.get("contentMd5"):
        params["ContentMD5"] = case["contentMd5"]
    with fixed_clock(case["time"]):
        url = client.generate_presigned_url("put_object", Params=params, ExpiresIn=case["expires"])
    return {"url": url}


def main():
    cases = json.load(sys.stdin)
    results = [header_case(c) if c["kind"] == "header" else presign_case(c) for c in cases]
    json.dump(results, sys.stdout)


if __name__ == "__main__":
    main()
